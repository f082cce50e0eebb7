// The UTF-8 page decoder's check of well-formed text 32 bytes at a time,
// compiled with AVX2: chosen when the library is loaded on processors that
// have it.
//
// Each byte is judged with the three before it, by three table lookups
// (the high nibble of the byte before, its low nibble, and the high nibble
// of the byte itself) whose flags, ANDed, are the errors of that pair:
// a lead without its continuation, a continuation without a lead, the
// overlong forms, surrogates and values above U+10FFFF. A third or fourth
// byte of a character is checked against the lead two or three bytes
// before it.
#include "filters/html/html_unicode.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace lexivo::html {

namespace {

constexpr std::uint8_t tooShort = 1 << 0;      // a lead, then no continuation
constexpr std::uint8_t tooLong = 1 << 1;       // ASCII, then a continuation
constexpr std::uint8_t overlong3 = 1 << 2;     // E0, then 80..9F
constexpr std::uint8_t tooLarge = 1 << 3;      // F4, then 90..BF; F5..FF, then 90..BF
constexpr std::uint8_t surrogate = 1 << 4;     // ED, then A0..BF
constexpr std::uint8_t overlong2 = 1 << 5;     // C0 or C1, then a continuation
constexpr std::uint8_t tooLarge1000 = 1 << 6;  // F5..FF, then 80..8F
constexpr std::uint8_t overlong4 = 1 << 6;     // F0, then 80..8F
constexpr std::uint8_t twoContinuations = 1 << 7;
constexpr std::uint8_t carry = tooShort | tooLong | twoContinuations;

inline __m256i table(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                     std::uint8_t b4, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7,
                     std::uint8_t b8, std::uint8_t b9, std::uint8_t b10, std::uint8_t b11,
                     std::uint8_t b12, std::uint8_t b13, std::uint8_t b14, std::uint8_t b15) {
    return _mm256_setr_epi8(static_cast<char>(b0), static_cast<char>(b1), static_cast<char>(b2),
                            static_cast<char>(b3), static_cast<char>(b4), static_cast<char>(b5),
                            static_cast<char>(b6), static_cast<char>(b7), static_cast<char>(b8),
                            static_cast<char>(b9), static_cast<char>(b10), static_cast<char>(b11),
                            static_cast<char>(b12), static_cast<char>(b13), static_cast<char>(b14),
                            static_cast<char>(b15), static_cast<char>(b0), static_cast<char>(b1),
                            static_cast<char>(b2), static_cast<char>(b3), static_cast<char>(b4),
                            static_cast<char>(b5), static_cast<char>(b6), static_cast<char>(b7),
                            static_cast<char>(b8), static_cast<char>(b9), static_cast<char>(b10),
                            static_cast<char>(b11), static_cast<char>(b12), static_cast<char>(b13),
                            static_cast<char>(b14), static_cast<char>(b15));
}

inline __m256i highNibbles(__m256i v) {
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

// The errors of the 32 bytes at p, judged with the three bytes before p.
inline __m256i errorsAt(const std::uint8_t* p) {
    const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i prev1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
    const __m256i prev2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 2));
    const __m256i prev3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 3));
    const __m256i byte1High = _mm256_shuffle_epi8(
        table(tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong,
              twoContinuations, twoContinuations, twoContinuations, twoContinuations,
              tooShort | overlong2, tooShort, tooShort | overlong3 | surrogate,
              tooShort | tooLarge | tooLarge1000 | overlong4),
        highNibbles(prev1));
    constexpr std::uint8_t large = carry | tooLarge | tooLarge1000;
    const __m256i byte1Low =
        _mm256_shuffle_epi8(table(carry | overlong3 | overlong2 | overlong4, carry | overlong2,
                                  carry, carry, carry | tooLarge, large, large, large, large, large,
                                  large, large, large, large | surrogate, large, large),
                            _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
    constexpr std::uint8_t continuation = tooLong | overlong2 | twoContinuations;
    const __m256i byte2High = _mm256_shuffle_epi8(
        table(tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort,
              continuation | overlong3 | tooLarge1000 | overlong4,
              continuation | overlong3 | tooLarge, continuation | surrogate | tooLarge,
              continuation | surrogate | tooLarge, tooShort, tooShort, tooShort, tooShort),
        highNibbles(input));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);
    // Where a third or fourth byte is due: the lead two or three bytes
    // before is E0..FF or F0..FF; there the pair must be two continuations.
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth =
        _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i due =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(due, special);
}

}  // namespace

std::size_t scanWellFormed256(const std::uint8_t* p, std::size_t run, std::size_t limit) {
    const std::size_t start = run;
    while (limit - run >= 32) {
        const __m256i errors = errorsAt(p + run);
        if (!_mm256_testz_si256(errors, errors)) break;
        run += 32;
    }
    // Back to the start of a character cut off at run: its bytes after run
    // are not checked yet.
    std::size_t back = 0;
    while (back < 3 && run - back > start && (p[run - 1 - back] & 0xC0) == 0x80) ++back;
    if (run - back > start) {
        const std::uint8_t lead = p[run - 1 - back];
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (length > back + 1) run -= back + 1;
    }
    return run;
}

}  // namespace lexivo::html

#endif
