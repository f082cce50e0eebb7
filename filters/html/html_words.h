// Eight input bytes at a time: exact per-byte tests on a 64-bit word, so the
// scanner can pass over plain runs of text and tag text without a branch per
// byte. Each test leaves bit 7 of a byte set where the byte passes it.
//
// Internal linkage: the scanner files of every vector width use these, each
// built with its own instruction set, and each keeps a copy of its own.
#pragma once

#include <cstdint>
#include <cstring>

namespace lexivo::html::words {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the first byte is the lowest of the word");

inline constexpr std::uint64_t ones = 0x0101010101010101ull;
inline constexpr std::uint64_t highBits = 0x8080808080808080ull;
inline constexpr std::uint64_t lowBits = ~highBits;

inline std::uint64_t load(const std::uint8_t* p) {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

inline void store(std::uint8_t* p, std::uint64_t x) { std::memcpy(p, &x, sizeof x); }

// Bytes equal to b. No carry crosses a byte: the low seven bits plus 0x7F
// stay below 0x100.
constexpr std::uint64_t bytesEqual(std::uint64_t x, std::uint8_t b) {
    const std::uint64_t y = x ^ (ones * b);
    return ~(((y & lowBits) + lowBits) | y) & highBits;
}

// Bytes equal to b, exact up to and including the first of them; above it
// a borrow may mark bytes that differ. Enough where only the first match
// counts, and whether there is one at all.
constexpr std::uint64_t firstBytesEqual(std::uint64_t x, std::uint8_t b) {
    const std::uint64_t y = x ^ (ones * b);
    return (y - ones) & ~y & highBits;
}

// Bytes above 32 (128..255 included).
constexpr std::uint64_t bytesAbove32(std::uint64_t x) {
    return (((x & lowBits) + ones * (0x80 - 33)) | x) & highBits;
}

// a..z turned into A..Z, every other byte kept.
constexpr std::uint64_t upperCase(std::uint64_t x) {
    const std::uint64_t low = x & lowBits;
    const std::uint64_t atLeastA = low + ones * (0x80 - 'a');
    const std::uint64_t aboveZ = low + ones * (0x80 - 'z' - 1);
    const std::uint64_t lower = atLeastA & ~aboveZ & ~x & highBits;
    return x - (lower >> 2);  // 0x80 >> 2 is the 0x20 between the cases
}

// Index of the first byte whose bit 7 is set in a nonzero mask.
inline unsigned firstByte(std::uint64_t mask) {
    return static_cast<unsigned>(__builtin_ctzll(mask)) >> 3;
}

}  // namespace
}  // namespace lexivo::html::words
