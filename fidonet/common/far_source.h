// A ByteSource for tests of files larger than 4 GiB that stores only their
// end: the file reads as NUL bytes (as the hole of a sparse file does) up to
// a far offset, then as the given image, and ends with the image.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "fidonet/common/byte_source.h"

namespace fidonet {

class FarSource final : public ByteSource {
  public:
    FarSource(std::string image, std::uint64_t start) : image_(std::move(image)), start_(start) {}

    std::uint32_t Read(void* place, std::uint32_t count) override {
        const std::uint64_t end = start_ + image_.size();
        if (offset_ >= end) return 0;
        const std::uint64_t left = end - offset_;
        const std::uint32_t n = left < count ? static_cast<std::uint32_t>(left) : count;
        auto* out = static_cast<unsigned char*>(place);
        for (std::uint32_t i = 0; i < n; ++i, ++offset_)
            out[i] = offset_ < start_ ? 0 : static_cast<unsigned char>(image_[offset_ - start_]);
        return n;
    }

    bool Seek(std::uint64_t offset) override {
        offset_ = offset;
        return true;
    }

  private:
    std::string image_;
    std::uint64_t start_;
    std::uint64_t offset_ = 0;
};

}  // namespace fidonet
