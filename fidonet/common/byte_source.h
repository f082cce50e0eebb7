// Where a BufferedInput gets its bytes: a file of the platform layer in the
// programs, a block of memory in the tests, the fuzzers and the benchmark.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fidonet {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Copies up to count bytes to place and returns how many it copied: 0 at
    // the end of the data or on a failure. Fewer than count is no failure.
    virtual std::uint32_t Read(void* place, std::uint32_t count) = 0;
    // Makes the byte at this absolute offset the next one Read returns;
    // false when that cannot be done.
    virtual bool Seek(std::uint64_t offset) = 0;
    // True when a Seek back to any offset read before succeeds and the bytes
    // read from there are the ones read before: memory or a regular file, not
    // a pipe. Readers that take a source's bytes in their own blocks rely on
    // it to give what a BufferedInput reading it straight would.
    virtual bool Rereads() const { return false; }
};

// A read-only view of memory. blockLimit caps the bytes one Read hands out
// (0: no cap), so that tests can feed the data in blocks of any size.
class MemorySource final : public ByteSource {
  public:
    MemorySource(const void* data, std::size_t size, std::uint32_t blockLimit = 0)
        : data_(static_cast<const unsigned char*>(data)), size_(size), blockLimit_(blockLimit) {}

    std::uint32_t Read(void* place, std::uint32_t count) override;
    bool Seek(std::uint64_t offset) override;
    bool Rereads() const override { return true; }

    // How many Read and Seek calls reached this source (for tests of the
    // buffering).
    std::uint32_t ReadCalls() const { return readCalls_; }
    std::uint32_t SeekCalls() const { return seekCalls_; }

  private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
    std::uint32_t blockLimit_;
    std::uint32_t readCalls_ = 0;
    std::uint32_t seekCalls_ = 0;
};

}  // namespace fidonet
