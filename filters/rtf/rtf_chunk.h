// Sixteen input bytes at a time for the RTF scanners: the byte classes of
// a chunk as bit masks, and the hash of a control word's letters. Used by
// the byte loop and by the window scanners of every vector width.
//
// Everything here has internal linkage: each scanner file, compiled with
// the instruction set of its own width, gets its own copy, so that no code
// built for a wider unit can stand in for the baseline one at link time.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lexivo::rtf {
namespace {

// Sixteen bytes at a time. On x86 (both builds: SSE2 is the baseline of
// x86-64 and of the 32-bit target) the compares become a bit mask through
// movemask; elsewhere the compiler's generic vectors stand in.
#if defined(__SSE2__)
using Chunk = __m128i;

inline Chunk load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store16(std::uint8_t* p, Chunk v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// One bit per byte of the chunk: set where the byte stops a text run (line
// break, backslash or brace).
inline std::uint32_t stopBits(Chunk v) {
    const Chunk m = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(10)), _mm_cmpeq_epi8(v, _mm_set1_epi8(13))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(92)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(123)),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8(125)))));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(m));
}

// Set where the byte stops a run of ordinary ASCII: a stop or a byte above
// 127 (its top bit, which movemask reads as it is).
inline std::uint32_t asciiStopBits(Chunk v) {
    return stopBits(v) | static_cast<std::uint32_t>(_mm_movemask_epi8(v));
}

// Set where the byte is not an ASCII letter.
inline std::uint32_t nonLetterBits(Chunk v) {
    const Chunk t = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(32)), _mm_set1_epi8('a'));
    const Chunk letter = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(25)), t);
    return static_cast<std::uint32_t>(_mm_movemask_epi8(letter)) ^ 0xFFFFu;
}

// Set where the byte is neither a digit nor a minus sign.
inline std::uint32_t nonParameterBits(Chunk v) {
    const Chunk t = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const Chunk digit = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t);
    const Chunk m = _mm_or_si128(digit, _mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(m)) ^ 0xFFFFu;
}
// wordHash of the `length` (below 16) letters at the start of v. For ASCII
// letters no partial sum reaches bit 31, so every rotation is a plain shift
// and the hash is the sum of letter k shifted left by length - k. The
// letters are weighted by 2^(16 - k) in two halves of eight and the sum
// shifted back, with no loop over the letters.
inline Chunk firstBytes(Chunk v, std::uint32_t length) {
    const Chunk index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_and_si128(v, _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(length)), index));
}

// Whether two chunks are equal.
inline bool sameChunk(Chunk a, Chunk b) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) == 0xFFFF;
}

// The letters are the first `length` bytes of `kept`, the rest zero.
inline std::uint32_t letterHash(Chunk kept, std::uint32_t length) {
    const Chunk zero = _mm_setzero_si128();
    const Chunk weights = _mm_setr_epi16(256, 128, 64, 32, 16, 8, 4, 2);
    const Chunk front = _mm_madd_epi16(_mm_unpacklo_epi8(kept, zero), weights);
    const Chunk back = _mm_madd_epi16(_mm_unpackhi_epi8(kept, zero), weights);
    Chunk sum = _mm_add_epi32(_mm_slli_epi32(front, 8), back);
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum)) >> (16 - length);
}
#else
using Chunk = std::uint8_t __attribute__((vector_size(16)));

// The first `length` bytes of v, the rest zero.
inline Chunk firstBytes(Chunk v, std::uint32_t length) {
    for (std::uint32_t k = length; k < 16; ++k) {
        v[k] = 0;
    }
    return v;
}

inline bool sameChunk(Chunk a, Chunk b) {
    for (int k = 0; k < 16; ++k) {
        if (a[k] != b[k]) return false;
    }
    return true;
}

inline std::uint32_t letterHash(Chunk kept, std::uint32_t length) {
    std::uint32_t h = 0;
    for (std::uint32_t k = 0; k < length; ++k) {
        h += kept[k];
        h = (h << 1) | (h >> 31);
    }
    return h;
}

inline Chunk load16(const std::uint8_t* p) {
    Chunk v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store16(std::uint8_t* p, Chunk v) { std::memcpy(p, &v, sizeof v); }

template <typename Mask>
inline std::uint32_t bitsOf(const Mask& m) {
    std::uint32_t bits = 0;
    for (int k = 0; k < 16; ++k) {
        bits |= (m[k] != 0 ? 1u : 0u) << k;
    }
    return bits;
}
inline std::uint32_t stopBits(Chunk v) {
    return bitsOf((v == 10) | (v == 13) | (v == 92) | (v == 123) | (v == 125));
}
inline std::uint32_t asciiStopBits(Chunk v) { return stopBits(v) | bitsOf(v >= 128); }
inline std::uint32_t nonLetterBits(Chunk v) {
    const Chunk folded = v | 32;
    return bitsOf((folded < 'a') | (folded > 'z'));
}
inline std::uint32_t nonParameterBits(Chunk v) {
    return bitsOf(((v < '0') | (v > '9')) & (v != '-'));
}
#endif

// Index of the lowest set bit; the mask is not zero.
inline std::uint32_t lowestBit(std::uint32_t bits) {
    return static_cast<std::uint32_t>(__builtin_ctz(bits));
}

// Number of ordinary text bytes (no line break, backslash or brace) at the
// start of the 16 bytes at p.
inline std::uint32_t ordinaryPrefix(const std::uint8_t* p) {
    const std::uint32_t bits = stopBits(load16(p));
    return bits == 0 ? 16 : lowestBit(bits);
}

// Number of ASCII letters at the start of the 16 bytes at p.
inline std::uint32_t letterPrefix(const std::uint8_t* p) {
    const std::uint32_t bits = nonLetterBits(load16(p));
    return bits == 0 ? 16 : lowestBit(bits);
}

}  // namespace
}  // namespace lexivo::rtf
