// Buffered read-only input of the FidoNet converters.
//
// Reads go through a 4096-byte buffer. The status is 0 while every operation
// has succeeded and stays non-zero from the first failure on; a failed read
// fills its whole place with 0x00, so a reader of a text sees the end of the
// file as the NUL that ends the text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fidonet/common/byte_source.h"

namespace fidonet {

class BufferedInput {
  public:
    static constexpr std::uint32_t BufferSize = 4096;

    // Status values; anything but StatusOk means the input has failed.
    static constexpr int StatusOk = 0;
    static constexpr int StatusOpenFailed = 1;
    static constexpr int StatusShortRead = 2;
    static constexpr int StatusSeekFailed = 3;

    // An input that failed to open: nothing can be read from it.
    BufferedInput();
    // Reads from source, which must outlive the input (or be handed over
    // with Own).
    explicit BufferedInput(ByteSource* source);
    BufferedInput(const BufferedInput&) = delete;
    BufferedInput& operator=(const BufferedInput&) = delete;
    ~BufferedInput();

    // Opens the named file for reading only. On failure the status is
    // StatusOpenFailed.
    static std::unique_ptr<BufferedInput> Open(const std::string& name);

    // Copies the next count bytes to place and advances. When the status is
    // already non-zero or fewer than count bytes remain, the status becomes
    // non-zero and all count bytes of place are set to 0x00.
    void Read(void* place, std::uint32_t count);

    // One byte; 0x00 when the read fails (same rule as Read).
    unsigned char ReadByte() {
        if (index_ < fill_ && status_ == StatusOk) return buffer_[index_++];
        return ReadByteSlow();
    }

    // The offset from the start of the file of the byte the next read returns.
    std::uint64_t Position() const { return bufferStart_ + index_; }

    // Makes the byte at offset the next one read. Inside the buffered bytes
    // only the read index moves; otherwise the source is moved and the buffer
    // emptied. A source that cannot move makes the status non-zero.
    void Seek(std::uint64_t offset);

    int Status() const { return status_; }

    // The buffered bytes not yet read, for readers that scan many bytes at a
    // time: refills an empty buffer first. *count is 0 when no byte is left or
    // the input has failed; the status is then non-zero, as after a failed read.
    const unsigned char* Window(std::uint32_t* count) {
        if (index_ < fill_ && status_ == StatusOk) {
            *count = fill_ - index_;
            return buffer_ + index_;
        }
        return WindowSlow(count);
    }
    // Consumes count bytes of the window.
    void Advance(std::uint32_t count) { index_ += count; }

    // A place to come back to after reading ahead: the position and the
    // status there.
    struct Mark {
        std::uint64_t position;
        int status;
    };
    Mark Here() const { return {Position(), status_}; }
    // Comes back to a place read before: its byte is the next one read, and
    // the status is the one it had there, so a look ahead that met the end
    // of the file leaves no trace. A source that cannot go back there makes
    // the status non-zero, as Seek does.
    void Return(const Mark& mark);

    // Closes the input; later reads fail.
    void Close();

    // The source the input reads, for a reader that takes over a fresh input
    // (nothing read from it yet) and reads the source in blocks of its own.
    ByteSource* Source() const { return source_; }

  private:
    unsigned char ReadByteSlow();
    const unsigned char* WindowSlow(std::uint32_t* count);
    // Refills the buffer from the source at the current position; false when
    // the source gave nothing.
    bool Refill();

    std::unique_ptr<ByteSource> owned_;
    ByteSource* source_ = nullptr;
    std::uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
    std::uint32_t fill_ = 0;
    std::uint32_t index_ = 0;
    int status_ = StatusOpenFailed;
    unsigned char buffer_[BufferSize];
};

}  // namespace fidonet
