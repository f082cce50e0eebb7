#include "viewer/recoder_wide.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LEXIVO_WIDE_COPY 1
#endif

namespace viewer {

#ifdef LEXIVO_WIDE_COPY
namespace {

#define WIDE __attribute__((target("avx2")))

WIDE inline std::uint32_t Bits(__m256i v) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}
// Bytes compared as signed: 0x80 is -128, 0xC2 is -62, 0xE0 is -32.
WIDE inline __m256i Below(__m256i v, char x) { return _mm256_cmpgt_epi8(_mm256_set1_epi8(x), v); }
WIDE inline __m256i Above(__m256i v, char x) { return _mm256_cmpgt_epi8(v, _mm256_set1_epi8(x)); }
WIDE inline __m256i Is(__m256i v, char x) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(x)); }

// C0 controls other than TAB and LF, DEL, and bytes from 0x80 up.
WIDE inline std::uint32_t ControlsOrHigh(__m256i v) {
    const __m256i low = Below(_mm256_add_epi8(v, _mm256_set1_epi8(1)), 0x21);
    return Bits(_mm256_andnot_si256(_mm256_or_si256(Is(v, '\t'), Is(v, '\n')), low));
}

// The CRs made LFs; in *stops those followed by an LF or in the last place.
WIDE inline __m256i LoneCrsToLf(__m256i v, std::uint32_t* stops) {
    const __m256i crs = Is(v, '\r');
    *stops = Bits(crs) & ((Bits(Is(v, '\n')) >> 1) | 0x80000000u);
    return _mm256_xor_si256(v, _mm256_and_si256(crs, _mm256_set1_epi8('\r' ^ '\n')));
}

struct Group {
    std::uint32_t tails;     // the bytes 0x80-0xBF
    std::uint64_t expected;  // where the leads want tails; bits 32-33 in the next group
    std::uint32_t crossing;  // leads whose sequences run into the next group
    std::uint32_t bad;       // bytes the groups do not take
};

WIDE inline Group Scan(__m256i v, std::uint32_t stops, std::uint32_t carried) {
    Group g;
    const std::uint32_t high = Bits(v);
    g.tails = Bits(Below(v, -64));
    const std::uint32_t leads2 = Bits(_mm256_and_si256(Above(v, -63), Below(v, -32)));
    const std::uint32_t leads3 =
        Bits(_mm256_andnot_si256(Is(v, -19), _mm256_and_si256(Above(v, -32), Below(v, -16))));
    const std::uint64_t l2 = leads2, l3 = leads3;
    g.expected = (l2 << 1) | (l3 << 1) | (l3 << 2);
    g.crossing = (leads2 & 0x80000000u) | (leads3 & 0xC0000000u);
    const std::uint32_t want = static_cast<std::uint32_t>(g.expected);
    const std::uint32_t missing = want & ~g.tails;
    std::uint32_t bad = stops;
    bad |= high & ~(leads2 | leads3 | g.tails);  // other leads
    bad |= g.tails & ~(want | carried);          // stray tails
    bad |= (leads2 & (missing >> 1)) | (leads3 & ((missing >> 1) | (missing >> 2)));
    bad |= ControlsOrHigh(v) & ~high;  // C0 controls and DEL
    // C2 before a tail below A0 (a C1 control), or at the end, undecided.
    bad |= Bits(Is(v, -62)) & ((Bits(Below(v, -96)) >> 1) | 0x80000000u);
    g.bad = bad;
    return g;
}

// Past a stopping CR at k: a CR LF pair becomes the LF stored for the CR; a
// CR in the last place begins the next group.
inline bool SkipPair(std::uint32_t stops, int k, const unsigned char*& p, char*& o) {
    if (((stops >> k) & 1u) == 0) return false;
    if (k == 31) {
        p += 31;
        o += 31;
    } else {
        p += k + 2;
        o += k + 1;
    }
    return true;
}

bool wideOn = WideCopyRuns();

}  // namespace

WIDE void CopyPlainUtf8Wide(const unsigned char*& from, const unsigned char* stop, char*& to) {
    const unsigned char* p = from;
    char* o = to;
    std::uint32_t carried = 0;  // the tails the last group's crossing sequence wants here
    int crossed = 0;            // how many of its bytes lie in the last group
    while (stop - p >= 32) {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        if (stop - p >= 64) {
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
            if ((ControlsOrHigh(raw) | ControlsOrHigh(next)) == 0) {
                if (carried != 0) break;  // the crossing sequence is cut short
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), raw);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), next);
                p += 64;
                o += 64;
                continue;
            }
        }
        std::uint32_t stops;
        const __m256i v = LoneCrsToLf(raw, &stops);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
        const Group g = Scan(v, stops, carried);
        if (carried & ~g.tails) break;  // back to the cut sequence's lead
        carried = 0;
        crossed = 0;
        if (g.bad != 0) {
            const int k = __builtin_ctz(g.bad | g.crossing);
            if (SkipPair(stops, k, p, o)) continue;
            if (k == 0) break;
            p += k;
            o += k;
            continue;
        }
        carried = static_cast<std::uint32_t>(g.expected >> 32);
        crossed = static_cast<int>((g.crossing >> 31) + ((g.crossing >> 29) & 2u));
        p += 32;
        o += 32;
    }
    from = p - crossed;
    to = o - crossed;
}

bool WideCopyRuns() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
#else
namespace {
bool wideOn = false;
}

void CopyPlainUtf8Wide(const unsigned char*&, const unsigned char*, char*&) {}

bool WideCopyRuns() { return false; }
#endif

bool UseWideCopy(bool on) {
    const bool was = wideOn;
    wideOn = on && WideCopyRuns();
    return was;
}

bool WideCopyInUse() { return wideOn; }

}  // namespace viewer
