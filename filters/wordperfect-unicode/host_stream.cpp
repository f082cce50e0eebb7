#include "filters/wordperfect-unicode/host_stream.h"

#include <algorithm>
#include <cstring>

namespace lexivo::wordperfect_unicode {

namespace {

// Windows start at multiples of this, so that the short steps back a reader
// takes after peeking at a code mostly stay inside the window.
constexpr std::int64_t WindowAlignment = 4096;
// Offsets the host's signed 32-bit seek can reach.
constexpr std::int64_t SeekLimit = 0x7FFFFFFF;

}  // namespace

HostStream::HostStream(FilteredStream* stream)
    : stream_(stream), window_(new std::uint8_t[StreamBlockSize]) {
    std::uint32_t low = 0, high = 0;
    const ResultCode result = stream_->GetSourceSize(stream_, &low, &high);
    if (result != ResultOk) {
        error_ = result;
        return;
    }
    size_ = static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

bool HostStream::Fill(std::int64_t offset) {
    if (error_ != ResultOk || offset > SeekLimit) return false;
    if (hostPosition_ != offset) {
        std::int32_t low = static_cast<std::int32_t>(offset);
        std::uint32_t high = 0;
        const ResultCode result = stream_->SeekSource(stream_, &low, &high, SeekFromStart);
        if (result != ResultOk) {
            error_ = result;
            return false;
        }
        hostPosition_ = offset;
    }
    std::uint32_t got = 0;
    const ResultCode result = stream_->ReadSource(stream_, window_.get(), StreamBlockSize, &got);
    if (result != ResultOk) {
        error_ = result;
        windowCount_ = 0;
        return false;
    }
    got = std::min(got, StreamBlockSize);
    if (got == 0) {
        // The end of the source; the window still holds what it held.
        ended_ = ended_ || offset >= size_;
        return false;
    }
    windowStart_ = offset;
    windowCount_ = got;
    hostPosition_ = offset + got;
    size_ = std::max(size_, hostPosition_);
    const std::int64_t blanksEnd = blanksStart_ + static_cast<std::int64_t>(blanks_.size());
    for (std::int64_t at = std::max(offset, blanksStart_); at < std::min(hostPosition_, blanksEnd);
         ++at) {
        if (blanks_[static_cast<std::size_t>(at - blanksStart_)]) window_[at - offset] = 0x80;
    }
    return true;
}

bool HostStream::Cover(std::int64_t offset) {
    if (offset >= windowStart_ && offset < windowStart_ + windowCount_) return true;
    // The window just read ends where this byte begins: read on without a
    // seek. Otherwise start an aligned window at or before it.
    if (windowCount_ > 0 && offset == windowStart_ + windowCount_ && hostPosition_ == offset) {
        return Fill(offset);
    }
    const std::int64_t start = offset - offset % WindowAlignment;
    if (!Fill(start)) return false;
    // A host may give fewer bytes than asked for without being at the end.
    while (offset >= windowStart_ + windowCount_) {
        if (!Fill(windowStart_ + windowCount_)) return false;
    }
    return true;
}

const unsigned char* HostStream::read(unsigned long numBytes, unsigned long& numBytesRead) {
    numBytesRead = 0;
    if (numBytes == 0 || !Cover(position_)) return nullptr;
    const std::int64_t inWindow = windowStart_ + windowCount_ - position_;
    const std::uint8_t* at = window_.get() + (position_ - windowStart_);
    if (static_cast<std::int64_t>(numBytes) <= inWindow) {
        numBytesRead = numBytes;
        position_ += static_cast<std::int64_t>(numBytes);
        return at;
    }
    // Across the window's end: gather the bytes window by window.
    gathered_.assign(at, at + inWindow);
    position_ += inWindow;
    while (gathered_.size() < numBytes && Cover(position_)) {
        const std::int64_t count =
            std::min<std::int64_t>(windowStart_ + windowCount_ - position_,
                                   static_cast<std::int64_t>(numBytes - gathered_.size()));
        const std::uint8_t* from = window_.get() + (position_ - windowStart_);
        gathered_.insert(gathered_.end(), from, from + count);
        position_ += count;
    }
    numBytesRead = gathered_.size();
    return gathered_.data();
}

int HostStream::seek(long offset, librevenge::RVNG_SEEK_TYPE seekType) {
    std::int64_t target = offset;
    if (seekType == librevenge::RVNG_SEEK_CUR) {
        target += position_;
    } else if (seekType == librevenge::RVNG_SEEK_END) {
        target += size_;
    }
    if (target < 0) return -1;
    if (target > size_) {
        // Past the reported end: allowed only where the source really goes on.
        if (!Cover(target - 1) || target > size_) {
            position_ = size_;
            return -1;
        }
    }
    position_ = target;
    return 0;
}

bool HostStream::isEnd() {
    if (position_ < size_) return false;
    return ended_ || !Cover(position_);
}

void HostStream::ServeWp6BlanksAsSpaces() {
    // The header: signature, document-area offset, product, file type 10
    // (document) and major version 2 (WordPerfect 6 and later).
    if (seek(0, librevenge::RVNG_SEEK_SET) != 0) return;
    unsigned long got = 0;
    const unsigned char* header = read(16, got);
    if (got < 16 || std::memcmp(header, "\xFFWPC", 4) != 0 || header[9] != 10 || header[10] != 2) {
        return;
    }
    const std::int64_t start = header[4] | header[5] << 8 | header[6] << 16 |
                               static_cast<std::int64_t>(header[7]) << 24;
    if (start < 16 || seek(static_cast<long>(start), librevenge::RVNG_SEEK_SET) != 0) return;
    // Lengths of the fixed-length functions 0xF0-0xFE, code included.
    static constexpr std::uint8_t fixedLength[15] = {4, 5, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 8, 8};
    std::vector<bool> blanks;
    bool any = false;
    std::int64_t at = start;
    while (true) {
        const unsigned char* code = read(1, got);
        if (got < 1) break;
        std::int64_t length = 1;
        if (*code == 0x20) {
            blanks.resize(static_cast<std::size_t>(at - start) + 1);
            blanks.back() = true;
            any = true;
        } else if (*code >= 0xD0 && *code <= 0xEF) {
            // Code, subgroup, then the 16-bit length of the whole function.
            const unsigned char* field = read(3, got);
            if (got < 3) break;
            length = field[1] | field[2] << 8;
            if (length < 4) break;  // damaged: what follows is left as it is
        } else if (*code >= 0xF0 && *code <= 0xFE) {
            length = fixedLength[*code - 0xF0];
        }
        at += length;
        if (seek(static_cast<long>(at), librevenge::RVNG_SEEK_SET) != 0) break;
    }
    if (error_ != ResultOk || !any) return;
    blanksStart_ = start;
    blanks_ = std::move(blanks);
    // The window was read before the marks: read it again.
    windowCount_ = 0;
}

}  // namespace lexivo::wordperfect_unicode
