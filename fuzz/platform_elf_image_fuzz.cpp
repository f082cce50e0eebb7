// Feeds arbitrary bytes, as the whole of a file, to the look at a library
// before loading, for builds of both word sizes and byte orders. The check
// must never ask for bytes outside the file, and must accept nothing from a
// file whose reads fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/elf_image.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    auto readAt = [&bytes](std::uint64_t offset, void* buffer, std::size_t count) {
        Check(offset <= bytes.size() && count <= bytes.size() - offset);
        if (count > 0) std::memcpy(buffer, bytes.data() + offset, count);
        return true;
    };
    // A file that cannot give its bytes is never accepted.
    auto failingRead = [](std::uint64_t, void*, std::size_t) { return false; };
    const platform::ElfTarget targets[] = {{2, 1, 62}, {1, 1, 3}, {2, 2, 0},
                                           {1, 2, 0},  {2, 1, 0}, {3, 1, 0}};
    for (const platform::ElfTarget& target : targets) {
        platform::ElfImageFits(bytes.size(), readAt, target);
        Check(!platform::ElfImageFits(bytes.size(), failingRead, target));
    }
    return 0;
}
