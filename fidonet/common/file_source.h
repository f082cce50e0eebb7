// A ByteSource over a file of the platform layer, opened for reading only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fidonet/common/byte_source.h"
#include "platform/platform.h"

namespace fidonet {

// The file is read ahead in blocks of ReadAhead bytes, so that the many short
// reads of a BufferedInput and its moves back by a few bytes cost no system
// call each; a Seek into the block in hand only moves an index. A read of
// ReadAhead bytes or more that finds the block used up goes to the file
// straight, without the copy.
class FileSource final : public ByteSource {
  public:
    static constexpr std::uint32_t ReadAhead = 64 * 1024;
    // The bytes Open keeps of a file that cannot seek (a pipe): more than a
    // BufferedInput's buffer and a line, so that a reader's move back across
    // a refill of that buffer finds its bytes, the end of the file met or not.
    static constexpr std::uint32_t PipeKept = 8 * 1024;

    // Null when the file cannot be opened, whatever the reason. A file that
    // cannot seek is read as Over reads it, PipeKept bytes kept.
    static std::unique_ptr<FileSource> Open(const std::string& name);
    // Reads a file the caller has opened (nothing read from it yet) and
    // closes once the source is gone. On a file that cannot seek (a pipe) the
    // last kept bytes read (fewer than ReadAhead) stay in hand, so that a
    // reader can go back over them as on a file; 0 keeps none.
    static std::unique_ptr<FileSource> Over(platform::File* file, std::uint32_t kept);
    ~FileSource() override;

    std::uint32_t Read(void* place, std::uint32_t count) override;
    bool Seek(std::uint64_t offset) override;
    // A file the system can seek in (not a pipe).
    bool Rereads() const override { return seekable_; }

  private:
    FileSource(platform::File* file, bool seekable, bool owned, std::uint32_t kept);

    platform::File* file_;
    bool seekable_;
    bool owned_;
    std::uint32_t kept_;  // bytes before the read position held on refills
    std::unique_ptr<unsigned char[]> block_;
    std::uint64_t blockStart_ = 0;  // file offset of block_[0]
    std::uint32_t fill_ = 0;
    std::uint32_t index_ = 0;
};

}  // namespace fidonet
