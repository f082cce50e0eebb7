#include "fidonet/common/body_line.h"

#include <array>

namespace fidonet {
namespace {

// What each input byte does to a display line.
enum ByteClass : unsigned char {
    Plain,    // one column, copied as it is (the space too, which is also a
              // place where a long line may be cut)
    TextEnd,  // NUL (also what a failed read yields): the text ends
    LineEnd,  // CR: the line ends, the CR is consumed
    Dropped,  // LF carries no meaning
    Kludge,   // 0x01, shown as "^A" in two columns
};

constexpr std::array<ByteClass, 256> MakeByteClasses() {
    std::array<ByteClass, 256> table{};
    for (auto& entry : table) entry = Plain;
    table[0x00] = TextEnd;
    table[0x0D] = LineEnd;
    table[0x0A] = Dropped;
    table[0x01] = Kludge;
    return table;
}

constexpr std::array<ByteClass, 256> byteClasses = MakeByteClasses();

}  // namespace

bool ReadBodyLine(BufferedInput& input, DisplayLine& line) {
    line.length = 0;
    if (input.Status() != BufferedInput::StatusOk) return true;
    char* const text = line.text;
    std::uint32_t n = 0;
    // The highest column from 2 on that holds a space, and the offset of the
    // input byte after that space.
    std::uint32_t cutColumn = 0;
    std::uint64_t resumeOffset = 0;
    for (;;) {
        // The bytes are taken straight from the input's buffer, one at a time.
        std::uint32_t count = 0;
        const unsigned char* bytes = input.Window(&count);
        if (count == 0) break;  // a failed read: the end of the text
        const std::uint64_t base = input.Position();
        std::uint32_t i = 0;
        while (i < count) {
            const unsigned char c = bytes[i++];
            const ByteClass kind = byteClasses[c];
            if (kind == Plain) {
                text[n++] = static_cast<char>(c);
                // Kept without a branch: spaces come too irregularly to predict.
                const bool cut = (c == ' ') & (n >= 2);
                cutColumn = cut ? n : cutColumn;
                resumeOffset = cut ? base + i : resumeOffset;
            } else if (kind == Dropped) {
                continue;
            } else if (kind == Kludge) {
                text[n++] = '^';
                text[n++] = 'A';
            } else {
                input.Advance(i);
                line.length = n;
                return kind == TextEnd;  // at a CR the text goes on
            }
            if (n < DisplayWidth) continue;
            input.Advance(i);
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
        input.Advance(i);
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
