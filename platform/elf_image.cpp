/*
 * Decides from the file header and program-header table whether an image suits the target and is
 * whole. ElfImageFits picks a Layout by file class, so one code path serves both classes, and
 * decodes fields with Number in the target's byte order. Each offset and size goes through Inside
 * before it is relied on, and the first mismatch or failed read ends the check with false.
 */
#include "platform/elf_image.h"

namespace platform {

namespace {

constexpr std::uint8_t ElfClass32 = 1;
constexpr std::uint8_t ElfClass64 = 2;
constexpr std::uint8_t ElfDataMsb = 2;
constexpr std::uint16_t ElfTypeSharedObject = 3;  // ET_DYN
constexpr std::uint32_t ElfVersionCurrent = 1;
constexpr std::uint32_t SegmentLoad = 1;  // PT_LOAD

// Where the fields sit in the two classes of image.
struct Layout {
    std::size_t headerSize;
    std::size_t phoffAt, phentsizeAt, phnumAt;  // in the file header
    std::size_t wordSize;                       // of offsets and sizes
    std::size_t entrySize;                      // of one program header
    std::size_t offsetAt, fileSizeAt;           // in a program header
};

constexpr Layout Layout32 = {52, 28, 42, 44, 4, 32, 4, 16};
constexpr Layout Layout64 = {64, 32, 54, 56, 8, 56, 8, 32};

// A number of size bytes at p in the image's byte order.
std::uint64_t Number(const unsigned char* p, std::size_t size, bool bigEndian) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // The most significant byte is taken first: little-endian bytes 34 12 are read from the
        // end, giving 0x12, then 0x1234.
        const unsigned char byte = bigEndian ? p[i] : p[size - 1 - i];
        value = (value << 8) | byte;
    }
    return value;
}

// True when count bytes from offset lie inside a file of size bytes.
bool Inside(std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
    // Subtracting avoids offset + count, which could wrap for huge values. With size 100 and
    // offset 90, a count of 20 exceeds the 10 left and fails; offset 100 with count 0 passes.
    return offset <= size && count <= size - offset;
}

}  // namespace

bool ElfImageFits(std::uint64_t fileSize, const ReadAtFunction& readAt, const ElfTarget& target) {
    unsigned char header[64];
    if (target.fileClass != ElfClass32 && target.fileClass != ElfClass64) return false;
    const Layout& layout = target.fileClass == ElfClass64 ? Layout64 : Layout32;
    if (!Inside(0, layout.headerSize, fileSize) || !readAt(0, header, layout.headerSize)) {
        return false;
    }
    if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') {
        return false;
    }
    // The encoding must match before any field of several bytes is decoded, as bigEndian comes
    // from the target and not from the file.
    if (header[4] != target.fileClass || header[5] != target.dataEncoding ||
        header[6] != ElfVersionCurrent) {
        return false;
    }
    const bool bigEndian = target.dataEncoding == ElfDataMsb;
    auto field = [&](std::size_t at, std::size_t size) {
        return Number(header + at, size, bigEndian);
    };
    if (field(16, 2) != ElfTypeSharedObject) return false;
    if (target.machine != 0 && field(18, 2) != target.machine) return false;
    if (field(20, 4) != ElfVersionCurrent) return false;

    const std::uint64_t tableOffset = field(layout.phoffAt, layout.wordSize);
    const std::uint64_t entrySize = field(layout.phentsizeAt, 2);
    const std::uint64_t entries = field(layout.phnumAt, 2);
    // An exact entry size keeps the table's stride equal to what is read into entry below, whose
    // 56 bytes hold the larger class.
    if (entrySize != layout.entrySize || entries == 0) return false;
    // Both factors are 16-bit fields, so the product cannot overflow 64 bits.
    if (!Inside(tableOffset, entries * entrySize, fileSize)) return false;

    unsigned char entry[56];
    for (std::uint64_t i = 0; i < entries; ++i) {
        if (!readAt(tableOffset + i * entrySize, entry, layout.entrySize)) return false;
        // Other segment types are skipped, so their ranges are not checked.
        if (Number(entry, 4, bigEndian) != SegmentLoad) continue;
        const std::uint64_t offset = Number(entry + layout.offsetAt, layout.wordSize, bigEndian);
        const std::uint64_t size = Number(entry + layout.fileSizeAt, layout.wordSize, bigEndian);
        if (!Inside(offset, size, fileSize)) return false;
    }
    return true;
}

}  // namespace platform
