#include "fidonet/common/buffered_input.h"

#include <cstdint>
#include <cstring>

namespace fidonet {

BufferedInput::BufferedInput() = default;

BufferedInput::BufferedInput(ByteSource* source) : source_(source), status_(StatusOk) {}

BufferedInput::~BufferedInput() = default;

void BufferedInput::Close() {
    source_ = nullptr;
    owned_.reset();
    fill_ = index_ = 0;
    if (status_ == StatusOk) status_ = StatusShortRead;
}

bool BufferedInput::Refill() {
    bufferStart_ += index_;
    index_ = 0;
    // Positions are 64-bit, so no real file reaches their end; a source that
    // never ends is read as if it ended at the last offset they can hold, so
    // that no position wraps around (a wrapped move back would start the text
    // over and over).
    const std::uint64_t room = UINT64_MAX - bufferStart_;
    const std::uint32_t want = room < BufferSize ? static_cast<std::uint32_t>(room) : BufferSize;
    fill_ = source_ != nullptr && want != 0 ? source_->Read(buffer_, want) : 0;
    return fill_ != 0;
}

void BufferedInput::Read(void* place, std::uint32_t count) {
    auto* out = static_cast<unsigned char*>(place);
    std::uint32_t done = 0;
    if (status_ == StatusOk) {
        while (done < count) {
            if (index_ == fill_ && !Refill()) break;
            std::uint32_t n = fill_ - index_;
            if (n > count - done) n = count - done;
            std::memcpy(out + done, buffer_ + index_, n);
            index_ += n;
            done += n;
        }
        if (done == count) return;
        status_ = StatusShortRead;
    }
    std::memset(out, 0, count);
}

unsigned char BufferedInput::ReadByteSlow() {
    if (status_ == StatusOk && (index_ < fill_ || Refill())) return buffer_[index_++];
    if (status_ == StatusOk) status_ = StatusShortRead;
    return 0;
}

const unsigned char* BufferedInput::WindowSlow(std::uint32_t* count) {
    if (status_ == StatusOk && (index_ < fill_ || Refill())) {
        *count = fill_ - index_;
        return buffer_ + index_;
    }
    if (status_ == StatusOk) status_ = StatusShortRead;
    *count = 0;
    return buffer_;
}

void BufferedInput::Seek(std::uint64_t offset) {
    if (offset >= bufferStart_ && offset - bufferStart_ <= fill_) {
        index_ = static_cast<std::uint32_t>(offset - bufferStart_);
        return;
    }
    if (source_ == nullptr || !source_->Seek(offset)) {
        if (status_ == StatusOk) status_ = StatusSeekFailed;
        return;
    }
    bufferStart_ = offset;
    fill_ = index_ = 0;
}

void BufferedInput::Return(const Mark& mark) {
    status_ = mark.status;
    Seek(mark.position);
}

}  // namespace fidonet
