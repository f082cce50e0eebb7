// The RTF window scanner over 16-byte chunks, in the baseline instruction
// set: SSE2 on both x86 builds, the compiler's generic vectors elsewhere.
#include "filters/rtf/rtf_runs.h"

namespace lexivo::rtf {

namespace {

// The masks of a window, sixteen bytes at a time.
WindowMasks masksAt128(const std::uint8_t* p) {
    WindowMasks m{0, 0, 0, 0, 0};
    for (std::int32_t k = 0; k < windowBytes; k += 16) {
        const Chunk v = load16(p + k);
        m.stops |= static_cast<Window>(stopBits(v)) << k;
        m.nonLetters |= static_cast<Window>(nonLetterBits(v)) << k;
        m.nonDigits |= static_cast<Window>(nonParameterBits(v)) << k;
#if defined(__SSE2__)
        m.spaces |= static_cast<Window>(static_cast<std::uint32_t>(
                        _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))))
                    << k;
#else
        for (int b = 0; b < 16; ++b) {
            m.spaces |= static_cast<Window>(v[b] == ' ') << (k + b);
        }
#endif
    }
    setEnds(m);
    return m;
}

}  // namespace

bool scanRuns128(RtfStreamState* s, const std::uint8_t* in, std::int32_t& at, std::int32_t last,
                 std::uint8_t* out, std::uint32_t& producedAt, std::uint32_t room) {
    return scanRunsWith<masksAt128>(s, in, at, last, out, producedAt, room);
}

}  // namespace lexivo::rtf
