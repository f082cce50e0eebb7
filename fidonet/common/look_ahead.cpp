#include "fidonet/common/look_ahead.h"

#include <cstring>

#include "fidonet/common/charset_kludge.h"

namespace fidonet {

std::uint32_t LookAhead::Take(unsigned char* place, std::uint32_t size) {
    std::uint32_t got = 0;
    while (got < size) {
        std::uint32_t n = 0;
        const unsigned char* bytes = Window(&n);
        if (n == 0) break;
        if (n > size - got) n = size - got;
        if (place != nullptr) std::memcpy(place + got, bytes, n);
        Advance(n);
        got += n;
    }
    return got;
}

void LookAhead::SkipString() {
    while (true) {
        std::uint32_t count = 0;
        const unsigned char* bytes = Window(&count);
        if (count == 0) return;
        const void* nul = std::memchr(bytes, 0, count);
        if (nul != nullptr) {
            Advance(static_cast<std::uint32_t>(static_cast<const unsigned char*>(nul) - bytes) + 1);
            return;
        }
        Advance(count);
    }
}

std::string LookAhead::TextCharset() {
    CharsetKludge kludge;
    while (true) {
        std::uint32_t count = 0;
        const unsigned char* bytes = Window(&count);
        if (count == 0) break;
        const bool settled = kludge.Feed(bytes, count);
        Advance(count);
        if (settled) break;
    }
    return std::string(kludge.Name());
}

const unsigned char* LookAhead::Window(std::uint32_t* count) {
    const std::uint64_t used = input.Position() - start.position;
    if (used >= limit) {
        *count = 0;
        return nullptr;
    }
    const unsigned char* bytes = input.Window(count);
    if (*count > limit - used) *count = static_cast<std::uint32_t>(limit - used);
    return bytes;
}

}  // namespace fidonet
