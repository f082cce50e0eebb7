#include "fidonet/common/body_line.h"

#include <array>

namespace fidonet {
namespace {

// What each input byte does to a display line.
enum ByteClass : unsigned char {
  Plain,    // one column, copied as it is
  TextEnd,  // NUL (also what a failed read yields): the text ends
  LineEnd,  // CR: the line ends, the CR is consumed
  Dropped,  // LF carries no meaning
  Kludge,   // 0x01, shown as "^A" in two columns
  Space,    // one column, and a place where a long line may be cut
};

constexpr std::array<ByteClass, 256> MakeByteClasses() {
  std::array<ByteClass, 256> table{};
  for (auto& entry : table) entry = Plain;
  table[0x00] = TextEnd;
  table[0x0D] = LineEnd;
  table[0x0A] = Dropped;
  table[0x01] = Kludge;
  table[0x20] = Space;
  return table;
}

constexpr std::array<ByteClass, 256> byteClasses = MakeByteClasses();

}  // namespace

bool ReadBodyLine(BufferedInput& input, DisplayLine& line) {
  std::uint32_t n = 0;
  // The highest column from 2 on that holds a space, and the offset of the
  // input byte after that space.
  std::uint32_t cutColumn = 0;
  std::uint32_t resumeOffset = 0;
  for (;;) {
    if (input.Status() != BufferedInput::StatusOk) break;
    const unsigned char c = input.ReadByte();
    switch (byteClasses[c]) {
      case TextEnd:
        line.length = n;
        return true;
      case LineEnd:
        line.length = n;
        return false;
      case Dropped:
        continue;
      case Kludge:
        line.text[n++] = '^';
        line.text[n++] = 'A';
        break;
      case Space:
        line.text[n++] = ' ';
        if (n >= 2) {
          cutColumn = n;
          resumeOffset = input.Position();
        }
        break;
      case Plain:
        line.text[n++] = static_cast<char>(c);
        break;
    }
    if (n < DisplayWidth) continue;
    if (cutColumn != 0) {
      // The space and what follows it leave the line; the characters after
      // the space are read again as the start of the next line.
      line.length = cutColumn - 1;
      input.Seek(resumeOffset);
    } else {
      line.length = n;
    }
    return false;
  }
  line.length = n;
  return true;
}

void PrintBodyLines(BufferedInput& input, LineWriter& out) {
  DisplayLine line;
  while (!ReadBodyLine(input, line)) out.Line(line.View());
  if (line.length != 0) out.Line(line.View());
}

}  // namespace fidonet
