// The RTF window scanner over 32-byte vectors, compiled with AVX2 and BMI:
// chosen when the library is loaded on processors that have them.
#include "filters/rtf/rtf_runs.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace lexivo::rtf {

namespace {

// The window's byte classes as bits of one byte, looked up by the byte's low
// and high nibble in two 16-entry tables whose entries are ANDed. Each class
// is a set of high nibbles times a set of low nibbles, so that the AND gives
// exactly the classes of the byte; bytes from 128 on are in none.
enum NibbleClass : std::uint8_t {
    NibbleLineBreak = 0x01,   // high 0, low A or D
    NibbleBackslash = 0x02,   // high 5, low C
    NibbleBrace = 0x04,       // high 7, low B or D
    NibbleLetterLow = 0x08,   // high 4 or 6, low 1 to F
    NibbleLetterHigh = 0x10,  // high 5 or 7, low 0 to A
    NibbleDigit = 0x20,       // high 3, low 0 to 9
    NibbleMinus = 0x40,       // high 2, low D
    NibbleSpace = 0x80,       // high 2, low 0
};
constexpr std::uint8_t nibbleStops = NibbleLineBreak | NibbleBackslash | NibbleBrace;
constexpr std::uint8_t nibbleLetters = NibbleLetterLow | NibbleLetterHigh;
constexpr std::uint8_t nibbleParameter = NibbleDigit | NibbleMinus;

struct NibbleTables {
    std::uint8_t low[16];
    std::uint8_t high[16];
};
constexpr NibbleTables makeNibbleTables() {
    NibbleTables t{};
    for (int n = 0; n < 16; ++n) {
        std::uint8_t low = 0;
        low |= (n == 0xA || n == 0xD) ? NibbleLineBreak : 0;
        low |= n == 0xC ? NibbleBackslash : 0;
        low |= (n == 0xB || n == 0xD) ? NibbleBrace : 0;
        low |= n >= 1 ? NibbleLetterLow : 0;
        low |= n <= 0xA ? NibbleLetterHigh : 0;
        low |= n <= 9 ? NibbleDigit : 0;
        low |= n == 0xD ? NibbleMinus : 0;
        low |= n == 0 ? NibbleSpace : 0;
        t.low[n] = low;
        std::uint8_t high = 0;
        high |= n == 0 ? NibbleLineBreak : 0;
        high |= n == 5 ? NibbleBackslash : 0;
        high |= n == 7 ? NibbleBrace : 0;
        high |= (n == 4 || n == 6) ? NibbleLetterLow : 0;
        high |= (n == 5 || n == 7) ? NibbleLetterHigh : 0;
        high |= n == 3 ? NibbleDigit : 0;
        high |= n == 2 ? (NibbleMinus | NibbleSpace) : 0;
        t.high[n] = high;
    }
    return t;
}
constexpr NibbleTables nibbleTables = makeNibbleTables();

// The nibble lookup agrees with the byte tables for every byte.
constexpr bool nibbleTablesAgree() {
    for (int c = 0; c < 256; ++c) {
        const std::uint8_t cls =
            c >= 128
                ? 0
                : static_cast<std::uint8_t>(nibbleTables.low[c & 15] & nibbleTables.high[c >> 4]);
        if (((cls & nibbleStops) != 0) != (textClass[c] != TextOrdinary) ||
            ((cls & nibbleLetters) != 0) != (isLetter[c] != 0) ||
            ((cls & nibbleParameter) != 0) != (isDigit[c] != 0 || c == '-') ||
            ((cls & NibbleSpace) != 0) != (c == ' ')) {
            return false;
        }
    }
    return true;
}
static_assert(nibbleTablesAgree(), "the nibble tables must give the byte classes");

// The masks of a window from 32-byte vectors: the classes of 32 bytes from
// two shuffles.
WindowMasks masksAt256(const std::uint8_t* p) {
    const __m256i lowTable = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbleTables.low)));
    const __m256i highTable = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbleTables.high)));
    const __m256i zero = _mm256_setzero_si256();
    WindowMasks m{0, 0, 0, 0, 0};
    for (std::int32_t k = 0; k < windowBytes; k += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
        // A byte from 128 on shuffles to 0 in the low table.
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(15));
        const __m256i cls = _mm256_and_si256(_mm256_shuffle_epi8(lowTable, v),
                                             _mm256_shuffle_epi8(highTable, high));
        const auto none = [&](std::uint8_t classes) {
            return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
                _mm256_and_si256(cls, _mm256_set1_epi8(static_cast<char>(classes))), zero)));
        };
        m.stops |= static_cast<Window>(~none(nibbleStops)) << k;
        m.nonLetters |= static_cast<Window>(none(nibbleLetters)) << k;
        m.nonDigits |= static_cast<Window>(none(nibbleParameter)) << k;
        // NibbleSpace is the top bit.
        m.spaces |= static_cast<Window>(static_cast<std::uint32_t>(_mm256_movemask_epi8(cls))) << k;
    }
    setEnds(m);
    return m;
}

}  // namespace

bool scanRuns256(RtfStreamState* s, const std::uint8_t* in, std::int32_t& at, std::int32_t last,
                 std::uint8_t* out, std::uint32_t& producedAt, std::uint32_t room) {
    return scanRunsWith<masksAt256>(s, in, at, last, out, producedAt, room);
}

}  // namespace lexivo::rtf
#endif
