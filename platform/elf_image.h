// A look at an ELF file before it is handed to the system loader.
//
// The loader maps a library's segments straight from the file; a segment
// that reaches past the end of a damaged (truncated) file is mapped all the
// same, and touching it kills the process with SIGBUS. So a library is loaded
// only when its header suits this build and every loadable segment lies
// inside the file. The check is plain arithmetic on the file's bytes: it
// reads the header and the program-header table through a callback, and
// nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

// What the loader of a build accepts: the file class (1 for 32-bit, 2 for
// 64-bit images), the data encoding (1 little-endian, 2 big-endian) and the
// machine number (0 accepts any).
struct ElfTarget {
    std::uint8_t fileClass;
    std::uint8_t dataEncoding;
    std::uint16_t machine;
};

// Reads count bytes at offset into buffer; false when they cannot all be read.
using ReadAtFunction = std::function<bool(std::uint64_t offset, void* buffer, std::size_t count)>;

// True when the file of fileSize bytes that readAt reads is an ELF shared
// object for target whose program-header table and loadable segments
// (PT_LOAD: offset plus file size) all lie inside the file.
bool ElfImageFits(std::uint64_t fileSize, const ReadAtFunction& readAt, const ElfTarget& target);

}  // namespace platform
