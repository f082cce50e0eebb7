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

// Reads the next display line of the text at the input's position.
// false: the line ended at a CR or was wrapped at its last space (the input
// then stands at the byte after that space); print it and call again.
// true: the text has ended at a NUL, at a failed read, or because the input
// had failed already; line holds the characters read before the end.
bool ReadBodyLine(BufferedInput& input, DisplayLine& line);

// Prints the display lines of the text at the input's position, up to the
// end of the text. The last line of a text that ends without a CR is printed
// too, so that it does not vanish.
void PrintBodyLines(BufferedInput& input, LineWriter& out);

}  // namespace fidonet
