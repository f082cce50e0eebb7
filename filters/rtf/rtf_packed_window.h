// The window and the tables of the RTF scanner of rtf_scan_512.cpp, which
// alone includes this: the AVX-512 operations it makes its masks and its
// output with, what it does with each row, and its word sieve.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "filters/rtf/rtf_scan.h"

namespace lexivo::rtf {
namespace {

// The window of scanPackedWith: 64 bytes with a bit per byte in a 64-bit
// mask on x86-64; 32 bytes and 32-bit masks on 32-bit x86, whose general
// registers hold no 64-bit mask.
#if defined(__x86_64__)
struct PackedWindow {
    using Mask = std::uint64_t;
    using Bytes = __m512i;
    static constexpr unsigned width = 64;
    static Bytes load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
    static Mask equal(Bytes v, char c) { return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c)); }
    // Bytes from `low` to low + span, as unsigned values.
    static Mask within(Bytes v, char low, char span) {
        return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(low)),
                                      _mm512_set1_epi8(span));
    }
    static Bytes folded(Bytes v) { return _mm512_or_si512(v, _mm512_set1_epi8(32)); }
    // v with the byte b in the places of `at`.
    static Bytes put(Bytes v, Mask at, std::uint8_t b) {
        return _mm512_mask_set1_epi8(v, at, static_cast<char>(b));
    }
    // The bytes of v that keep selects, packed together at o; writes all 64.
    static void pack(std::uint8_t* o, Bytes v, Mask keep) {
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, v));
    }
    // Bytes of the 64-byte table t picked by the low six bits of v's bytes.
    static Bytes lookup(Bytes v, const std::uint8_t* t) {
        // (Through the masked form, whose other bytes are defined.)
        return _mm512_mask_permutexvar_epi8(_mm512_setzero_si512(), ~Mask(0), v,
                                            _mm512_loadu_si512(t));
    }
    // The bytes k places on, 0 where `keep` is clear.
    static Bytes ahead(Bytes v, unsigned k, Mask keep) {
        const Bytes index = _mm512_add_epi8(
            _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
                            45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
                            27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
                            9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
            _mm512_set1_epi8(static_cast<char>(k)));
        return _mm512_mask_permutexvar_epi8(_mm512_setzero_si512(), keep, index, v);
    }
    static Bytes bitwiseXor(Bytes a, Bytes b) { return _mm512_xor_si512(a, b); }
    static Bytes shiftRight4(Bytes v) { return _mm512_srli_epi16(v, 4); }
    static Mask common(Bytes a, Bytes b) { return _mm512_test_epi8_mask(a, b); }
    static unsigned lowest(Mask m) { return static_cast<unsigned>(__builtin_ctzll(m)); }
    static unsigned highest(Mask m) { return 63u - static_cast<unsigned>(__builtin_clzll(m)); }
    static unsigned count(Mask m) { return static_cast<unsigned>(__builtin_popcountll(m)); }
};
#else
struct PackedWindow {
    using Mask = std::uint32_t;
    using Bytes = __m256i;
    static constexpr unsigned width = 32;
    static Bytes load(const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static Mask equal(Bytes v, char c) { return _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8(c)); }
    static Mask within(Bytes v, char low, char span) {
        return _mm256_cmple_epu8_mask(_mm256_sub_epi8(v, _mm256_set1_epi8(low)),
                                      _mm256_set1_epi8(span));
    }
    static Bytes folded(Bytes v) { return _mm256_or_si256(v, _mm256_set1_epi8(32)); }
    static Bytes put(Bytes v, Mask at, std::uint8_t b) {
        return _mm256_mask_set1_epi8(v, at, static_cast<char>(b));
    }
    static void pack(std::uint8_t* o, Bytes v, Mask keep) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_maskz_compress_epi8(keep, v));
    }
    static Bytes lookup(Bytes v, const std::uint8_t* t) {
        // The table's halves by bit 5, each by the low five bits.
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 32));
        return _mm256_permutex2var_epi8(low, v, high);
    }
    static Bytes ahead(Bytes v, unsigned k, Mask keep) {
        const Bytes index = _mm256_add_epi8(
            _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                             20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31),
            _mm256_set1_epi8(static_cast<char>(k)));
        return _mm256_mask_permutexvar_epi8(_mm256_setzero_si256(), keep, index, v);
    }
    static Bytes bitwiseXor(Bytes a, Bytes b) { return _mm256_xor_si256(a, b); }
    static Bytes shiftRight4(Bytes v) { return _mm256_srli_epi16(v, 4); }
    static Mask common(Bytes a, Bytes b) { return _mm256_test_epi8_mask(a, b); }
    static unsigned lowest(Mask m) { return static_cast<unsigned>(__builtin_ctz(m)); }
    static unsigned highest(Mask m) { return 31u - static_cast<unsigned>(__builtin_clz(m)); }
    static unsigned count(Mask m) { return static_cast<unsigned>(__builtin_popcount(m)); }
};
#endif

// scanInput calls the window code only with as much input and room as one
// packed window reads and writes.
static_assert(runsInputMargin >= 2 * static_cast<std::int32_t>(PackedWindow::width) &&
              runsRoomMargin >= PackedWindow::width);

// What the packed windows do with a looked-up word or symbol, by its row
// (index 0 for an unknown one, row + 1 for a row): nothing, emit the row's
// byte, or settle it on its own (every other row: it changes the state).
enum PackedAction : std::uint8_t {
    PackedNothing = 0,
    PackedEmit = 1,
    PackedSettle = 2,
};
struct PackedRows {
    std::uint8_t action[controlWordCount + 1];
    std::uint8_t byte[controlWordCount + 1];
};
constexpr PackedRows makePackedRows() {
    PackedRows t{};
    for (std::size_t k = 0; k < controlWordCount; ++k) {
        const bool emits = controlWords[k].kind == EmitChar;
        t.action[k + 1] = emits ? PackedEmit : PackedSettle;
        t.byte[k + 1] = emits ? static_cast<std::uint8_t>(controlWords[k].value & 0xFF) : 0;
    }
    return t;
}
constexpr PackedRows packedRows = makePackedRows();

constexpr bool namesShorterThanSixteen() {
    for (const ControlWord& row : controlWords) {
        for (std::size_t k = 16; k < sizeof row.name; ++k) {
            if (row.name[k - 1] != 0) return false;
        }
    }
    return true;
}
static_assert(namesShorterThanSixteen(), "a word of sixteen letters or more is never a row");

// A sieve that turns most unknown words away in the vector unit, all the
// words of a window at once: a byte made of the first four letters of the
// word (letters past its end count nothing), each letter through a table of
// its own, the tables' bytes XORed, picks one of 256 bits. The bits of
// every row named by letters alone are set, so a word whose bit is clear
// is unknown; only the others are looked up. The tables are pseudo-random
// bytes from a seed chosen so that the common control words of word
// processors' RTF, but for those that begin like a row (headery, footery),
// nearly all miss.
constexpr std::uint32_t sieveSeed = 12617;
constexpr std::uint32_t sieveLetters = 4;

struct WordSieve {
    std::uint8_t letter[sieveLetters][64];  // by the letter's low six bits
    // Bit (h >> 6) of present[h & 63] for a sieve byte h; bit[x] picks bit
    // (x >> 2) & 3, as x = h >> 4 gives (its low six bits).
    std::uint8_t present[64];
    std::uint8_t bit[64];
};

constexpr std::uint8_t sieveByte(const WordSieve& t, const char* name) {
    std::uint8_t h = 0;
    for (std::uint32_t k = 0; k < sieveLetters && name[k] != 0; ++k) {
        h ^= t.letter[k][static_cast<unsigned char>(name[k]) & 63];
    }
    return h;
}

constexpr WordSieve makeWordSieve() {
    WordSieve t{};
    std::uint32_t x = sieveSeed;
    for (std::uint32_t k = 0; k < sieveLetters; ++k) {
        for (std::uint32_t j = 0; j < 64; ++j) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            t.letter[k][j] = static_cast<std::uint8_t>(x >> 24);
        }
    }
    for (const ControlWord& row : controlWords) {
        bool letters = row.name[0] != 0;
        for (const char* c = row.name; *c != 0; ++c) {
            letters = letters && isLetter[static_cast<unsigned char>(*c)] != 0;
        }
        if (letters) {
            const std::uint8_t h = sieveByte(t, row.name);
            t.present[h & 63] |= static_cast<std::uint8_t>(1u << (h >> 6));
        }
    }
    for (std::uint32_t j = 0; j < 64; ++j) {
        t.bit[j] = static_cast<std::uint8_t>(1u << ((j >> 2) & 3));
    }
    return t;
}
alignas(64) constexpr WordSieve wordSieve = makeWordSieve();

}  // namespace
}  // namespace lexivo::rtf
