// The HTML visible-text scanner over 16-byte chunks, in the baseline
// instruction set: text sixteen bytes at a time, with the output pointer
// and the last emitted byte kept in registers, and each tag settled by
// visibleTag.
#include "filters/html/html_scan.h"

namespace lexivo::html {

namespace {

// The first byte above 32 from p on, sixteen bytes at a time; found is
// false, and the position where it stopped returned, when fewer than
// sixteen bytes are left before one.
LEXIVO_HTML_INLINE const std::uint8_t* nextAbove32(const std::uint8_t* p, const std::uint8_t* end,
                                                   bool& found) {
    while (end - p >= 16) {
        const std::uint32_t above = ~chunks::atMost32(chunks::load(p)) & 0xFFFFu;
        if (above != 0) {
            found = true;
            return p + chunks::first(above);
        }
        p += 16;
    }
    found = false;
    return p;
}

// The byte at p that ends a run of text: an entity's "&", which leaves for
// scanInput, a tag's "<", settled by visibleTag, or text after white
// space. Returns true when the scanner is to leave, p where scanInput goes
// on.
template <bool Utf8>
LEXIVO_HTML_INLINE bool takeMarkup(HtmlStreamState& state, const std::uint8_t*& p,
                                   const std::uint8_t* end, std::uint8_t*& o, std::uint8_t& last) {
    const std::uint8_t c = *p;
    if (c == '&') {
        p = beginEntity(state, p);
        return true;
    }
    if (c != '<') {
        return false;
    }
    bool leave;
    p = visibleTag<Utf8>(state, p + 1, end, o, last, leave);
    return leave;
}

// Both readings' scanner; the UTF-8 reading settles tags by its own rules.
template <bool Utf8>
LEXIVO_HTML_INLINE const std::uint8_t* scanVisible(HtmlStreamState& state, OutputArea& out,
                                                   const std::uint8_t* p, const std::uint8_t* end) {
    std::uint8_t* o = out.bytes + out.produced;
    std::uint8_t last = state.lastEmitted;
    // No input byte here gives more than one output byte, so input within
    // the room that was left at the start keeps the output within it too.
    const std::size_t room = out.size - out.produced;
    const std::uint8_t* const stop =
        p + (static_cast<std::size_t>(end - p) < room ? end - p : room);
    for (;;) {
        if (stop - p < 16) {
            break;
        }
        // Text. A byte at or below 32 is dropped when the input byte before
        // it is one too (or, at the start of the run, when the last emitted
        // byte is); every other byte is kept. Bytes up to the first markup
        // or dropped byte go out unchanged, sixteen at a time.
        const chunks::Chunk v = chunks::load(p);
        const std::uint32_t blank = chunks::atMost32(v);
        const std::uint32_t markup = chunks::markup(v);
        const std::uint32_t dropped = blank & ((blank << 1) | (last > 32 ? 0u : 1u));
        const std::uint32_t stops = markup | dropped;
        chunks::store(o, v);
        if (stops == 0) {
            o += 16;
            p += 16;
            last = p[-1];
            continue;
        }
        const unsigned k = chunks::first(stops);
        o += k;
        p += k;
        if (k > 0) {
            last = p[-1];  // the byte before the stop; else the last emitted one
        }
        if (((markup >> k) & 1) == 0) {
            // A dropped byte: pass over the rest of the white-space run,
            // which mostly ends within the same chunk. Markup bytes are above
            // 32, so the run never hides one.
            const std::uint32_t later = ~blank & (0xFFFFu << k) & 0xFFFFu;
            if (later == 0) {
                bool found;
                p = nextAbove32(p + (16 - k), end, found);
                if (!found) {
                    break;
                }
                continue;
            }
            p += chunks::first(later) - k;
        }
        if (takeMarkup<Utf8>(state, p, end, o, last)) {
            break;
        }
    }
    out.produced = static_cast<std::uint32_t>(o - out.bytes);
    state.lastEmitted = last;
    return p;
}

}  // namespace

const std::uint8_t* scanVisible128(HtmlStreamState& state, OutputArea& out, const std::uint8_t* p,
                                   const std::uint8_t* end) {
    return scanVisible<false>(state, out, p, end);
}

const std::uint8_t* scanVisible128Utf8(HtmlStreamState& state, OutputArea& out,
                                       const std::uint8_t* p, const std::uint8_t* end) {
    return scanVisible<true>(state, out, p, end);
}

}  // namespace lexivo::html
