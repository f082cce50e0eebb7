/*
 * Collects output in one block and hands it to the sink when more bytes need room, on Flush and on
 * destruction. The first used_ bytes of the block are those still waiting.
 */
#include "fidonet/common/line_writer.h"

#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace fidonet {

// A capacity of 0 becomes 1; with no room at all AppendInPieces would never get on.
LineWriter::LineWriter(Sink sink, std::size_t capacity)
    : sink_(std::move(sink)),
      block_(new char[capacity != 0 ? capacity : 1]),
      capacity_(capacity != 0 ? capacity : 1) {}

LineWriter::~LineWriter() { Flush(); }

void LineWriter::AppendInPieces(std::string_view text) {
    while (!text.empty()) {
        if (used_ == capacity_) Flush();
        std::size_t n = capacity_ - used_;
        if (n > text.size()) n = text.size();
        std::memcpy(block_.get() + used_, text.data(), n);
        used_ += n;
        text.remove_prefix(n);
    }
}

void LineWriter::Append(char c) {
    if (used_ == capacity_) Flush();
    block_[used_++] = c;
}

void LineWriter::AppendNumber(std::uint16_t value) {
    char digits[5];
    int n = 0;
    // Digits come out lowest first, so 120 is stored as 0, 2, 1 and then appended backwards. The
    // test at the end lets 0 give one digit.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value = static_cast<std::uint16_t>(value / 10);
    } while (value != 0);
    while (n > 0) Append(digits[--n]);
}

void LineWriter::AppendTwoColumns(std::uint16_t value) {
    if (value < 10) Append(' ');
    AppendNumber(value);
}

void LineWriter::EndLine() { Append(std::string_view("\r\n", 2)); }

void LineWriter::Flush() {
    // The sink is not called for an empty block.
    if (used_ == 0) return;
    sink_(std::string_view(block_.get(), used_));
    used_ = 0;
}

LineWriter::Sink StandardOutputSink() {
    return [](std::string_view bytes) { platform::WriteOutput(bytes); };
}

}  // namespace fidonet
