// ReadBodyLine: turns the text of a FidoNet message into display lines of at
// most 78 columns (79 only when an expanded 0x01 takes columns 78 and 79).
#pragma once

#include <cstdint>
#include <string_view>

#include "fidonet/common/buffered_input.h"
#include "fidonet/common/line_writer.h"

namespace fidonet {

inline constexpr std::uint32_t DisplayWidth = 78;

struct DisplayLine {
    char text[DisplayWidth + 2];
    std::uint32_t length = 0;

    std::string_view View() const { return std::string_view(text, length); }
};

// How the columns of a display line are counted.
enum class BodyColumns {
    Bytes,           // one byte, one column: the rule of notedump and parceldump
    Utf8Characters,  // one UTF-8 character, one column, for a host that shows
                     // the text of a message in UTF-8
};

// A display line whose columns are UTF-8 characters: at most 79 columns, of
// at most 4 bytes each.
struct CharacterLine {
    char text[(DisplayWidth + 1) * 4];
    std::uint32_t length = 0;  // in bytes

    std::string_view View() const { return std::string_view(text, length); }
};

// How many continuation bytes a UTF-8 sequence that starts with byte c has:
// 1 to 3 after a lead byte, else 0 (ASCII, and every byte that begins no
// sequence, each of which shows as one character).
inline std::uint32_t Utf8ContinuationsAfter(unsigned char c) {
    return c >= 0xC0 && c <= 0xF7 ? (c >= 0xF0 ? 3u : c >= 0xE0 ? 2u : 1u) : 0u;
}
inline bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Reads the next display line of the text at the input's position.
// false: the line ended at a CR or was wrapped at its last space (the input
// then stands at the byte after that space); print it and call again.
// true: the text has ended at a NUL, at a failed read, or because the input
// had failed already; line holds the characters read before the end.
bool ReadBodyLine(BufferedInput& input, DisplayLine& line);

// ReadBodyLine with the columns counted in UTF-8 characters: a lead byte
// and the continuation bytes it announces take one column together, and a
// line is wrapped, or cut where it has no space, only after a whole
// character. On text of ASCII bytes it gives what ReadBodyLine gives.
bool ReadBodyLineInCharacters(BufferedInput& input, CharacterLine& line);

// Prints the display lines of the text at the input's position, up to the
// end of the text, with columns counted as asked. The last line of a text
// that ends without a CR is printed too, so that it does not vanish.
void PrintBodyLines(BufferedInput& input, LineWriter& out,
                    BodyColumns columns = BodyColumns::Bytes);

}  // namespace fidonet
