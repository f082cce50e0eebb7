// Output lines of the console programs: every line ends with CR LF, and the
// bytes are collected in a block of a chosen size before they go to the sink.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <memory>

namespace fidonet {

class LineWriter {
  public:
    using Sink = std::function<void(std::string_view)>;

    // The block the programs write in: a file system takes fewer, larger
    // writes at a lower cost per byte.
    static constexpr std::size_t DefaultCapacity = 256 * 1024;

    // capacity: the size of the block (at least 1), the most bytes that the
    // calls below but Hand give to the sink at once.
    explicit LineWriter(Sink sink, std::size_t capacity = DefaultCapacity);
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;
    ~LineWriter();

    void Append(std::string_view text) {
        if (text.size() <= capacity_ - used_) {
            std::memcpy(block_.get() + used_, text.data(), text.size());
            used_ += text.size();
        } else {
            AppendInPieces(text);
        }
    }
    void Append(char c);
    // An unsigned 16-bit number in decimal, no leading spaces or zeros.
    void AppendNumber(std::uint16_t value);
    // Right-aligned in two columns, a space before a single digit.
    void AppendTwoColumns(std::uint16_t value);
    // Ends the current line with CR LF.
    void EndLine();
    void Line(std::string_view text) {
        if (text.size() + 2 <= capacity_ - used_) {
            char* at = block_.get() + used_;
            std::memcpy(at, text.data(), text.size());
            at[text.size()] = '\r';
            at[text.size() + 1] = '\n';
            used_ += text.size() + 2;
        } else {
            Append(text);
            EndLine();
        }
    }
    // Room for size bytes at the end of the block, or null when fewer are
    // free; Commit(n) then takes the first n of them (n <= size) as written.
    // For writers that copy whole fixed-size records and keep part of them.
    char* Room(std::size_t size) {
        return capacity_ - used_ >= size ? block_.get() + used_ : nullptr;
    }
    void Commit(std::size_t n) { used_ += n; }
    // Hands everything collected so far to the sink.
    void Flush();
    // Hands everything collected so far to the sink, then bytes in one call
    // however long they are: for lines printed into a block elsewhere.
    void Hand(std::string_view bytes) {
        Flush();
        if (!bytes.empty()) sink_(bytes);
    }
    // Hands everything collected so far to next (next.Hand), not to the sink.
    void PassTo(LineWriter& next) {
        next.Hand(std::string_view(block_.get(), used_));
        used_ = 0;
    }

  private:
    // Fills the block, hands it to the sink, and goes on with the rest.
    void AppendInPieces(std::string_view text);

    Sink sink_;
    // Not cleared when made: only the bytes written to it are touched.
    std::unique_ptr<char[]> block_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

// A sink that writes to standard output through the platform layer.
LineWriter::Sink StandardOutputSink();

// The separator line printed around message texts: 78 characters "-".
inline constexpr std::string_view SeparatorLine =
    "------------------------------------------------------------------------------";
static_assert(SeparatorLine.size() == 78);

}  // namespace fidonet
