// Output lines of the console programs: every line ends with CR LF, and the
// bytes are collected in a block of a chosen size before they go to the sink.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace fidonet {

class LineWriter {
  public:
    using Sink = std::function<void(std::string_view)>;

    // capacity: the most bytes handed to the sink in one call (at least 1).
    explicit LineWriter(Sink sink, std::size_t capacity = 65536);
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;
    ~LineWriter();

    void Append(std::string_view text);
    void Append(char c);
    // An unsigned 16-bit number in decimal, no leading spaces or zeros.
    void AppendNumber(std::uint16_t value);
    // Right-aligned in two columns, a space before a single digit.
    void AppendTwoColumns(std::uint16_t value);
    // Ends the current line with CR LF.
    void EndLine();
    void Line(std::string_view text) {
        Append(text);
        EndLine();
    }
    // Hands everything collected so far to the sink.
    void Flush();

  private:
    Sink sink_;
    std::vector<char> block_;
    std::size_t used_ = 0;
};

// A sink that writes to standard output through the platform layer.
LineWriter::Sink StandardOutputSink();

// The separator line printed around message texts: 78 characters "-".
inline constexpr std::string_view SeparatorLine =
    "------------------------------------------------------------------------------";
static_assert(SeparatorLine.size() == 78);

}  // namespace fidonet
