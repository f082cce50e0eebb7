#include "fidonet/common/byte_source.h"

#include <cstring>

namespace fidonet {

std::uint32_t MemorySource::Read(void* place, std::uint32_t count) {
    ++readCalls_;
    std::size_t left = size_ - offset_;
    std::size_t n = count < left ? count : left;
    if (blockLimit_ != 0 && n > blockLimit_) n = blockLimit_;
    if (n != 0) std::memcpy(place, data_ + offset_, n);
    offset_ += n;
    return static_cast<std::uint32_t>(n);
}

bool MemorySource::Seek(std::uint64_t offset) {
    ++seekCalls_;
    // A position past the end is allowed, as with files; reads there find
    // nothing.
    offset_ = offset < size_ ? static_cast<std::size_t>(offset) : size_;
    return true;
}

}  // namespace fidonet
