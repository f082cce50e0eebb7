// The HTML visible-text scanner that takes a window at a time from AVX-512
// bit masks and packs its kept bytes with byte compression, compiled with
// AVX-512 (F, BW, VL, VBMI2), BMI and POPCNT: chosen when the library is
// loaded on processors that have them.
#include "filters/html/html_scan.h"

#if defined(__AVX512VBMI2__)
#include <immintrin.h>

namespace lexivo::html {

namespace {

// The window of scanVisible512: 64 bytes with a bit per byte in a 64-bit
// mask on x86-64; 32 bytes and 32-bit masks on 32-bit x86, whose general
// registers hold no 64-bit mask.
#if defined(__x86_64__)
struct Window {
    using Mask = std::uint64_t;
    using Bytes = __m512i;
    static constexpr unsigned width = 64;
    static Bytes load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
    static Mask equal(Bytes v, char b) { return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(b)); }
    static Mask above32(Bytes v) { return _mm512_cmpgt_epu8_mask(v, _mm512_set1_epi8(32)); }
    // The bytes of v that keep selects, 32 in place of those in spaces and
    // 13 in place of those in crs, packed together at o; writes all 64
    // bytes.
    static void pack(std::uint8_t* o, Bytes v, Mask keep, Mask spaces, Mask crs) {
        const Bytes marked = _mm512_mask_mov_epi8(
            _mm512_mask_mov_epi8(v, spaces, _mm512_set1_epi8(32)), crs, _mm512_set1_epi8(13));
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, marked));
    }
    static unsigned lowest(Mask m) { return static_cast<unsigned>(__builtin_ctzll(m)); }
    static unsigned count(Mask m) { return static_cast<unsigned>(__builtin_popcountll(m)); }
    // Where the first of the eight bytes at text that is at or below 32 or
    // a ">" stands, or 8 when none is.
    static unsigned nameLength(const std::uint8_t* text) {
        const std::uint64_t first = words::load(text);
        const std::uint64_t nameEnd =
            (~words::bytesAbove32(first) & words::highBits) | words::firstBytesEqual(first, '>');
        return nameEnd != 0 ? words::firstByte(nameEnd) : 8;
    }
    // Whether the tag whose text starts at text, its name the first n
    // bytes (1 to 7), is a block tag.
    static bool breakName(const std::uint8_t* text, unsigned n) {
        return isBreakName(words::load(text) & firstBytes(n));
    }
    // Whether the tag whose text starts at text is one that the window
    // leaves to visibleTag: "<!", a script, and in the head a tag that may
    // be HEAD, /HEAD, BODY or /TITLE (TITLE is an ordinary tag where the
    // text is visible). Bit 5 set in each byte turns the letters of either
    // case into lower case and no other byte into a letter or "/".
    static bool unusual(const std::uint8_t* text, bool inHead) {
        const std::uint64_t first = words::load(text);
        const std::uint64_t folded = first | breakWordFold;
        const std::uint64_t head4 = folded & firstBytes(4);
        return static_cast<std::uint8_t>(first) == '!' ||
               (folded & firstBytes(6)) == wordOf("script") ||
               (inHead && (head4 == wordOf("head") || head4 == wordOf("/hea") ||
                           head4 == wordOf("body") || head4 == wordOf("/tit")));
    }
};
#else
struct Window {
    using Mask = std::uint32_t;
    using Bytes = __m256i;
    static constexpr unsigned width = 32;
    static Bytes load(const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static Mask equal(Bytes v, char b) { return _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8(b)); }
    static Mask above32(Bytes v) { return _mm256_cmpgt_epu8_mask(v, _mm256_set1_epi8(32)); }
    static void pack(std::uint8_t* o, Bytes v, Mask keep, Mask spaces, Mask crs) {
        const Bytes marked = _mm256_mask_mov_epi8(
            _mm256_mask_mov_epi8(v, spaces, _mm256_set1_epi8(32)), crs, _mm256_set1_epi8(13));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                            _mm256_maskz_compress_epi8(keep, marked));
    }
    static unsigned lowest(Mask m) { return static_cast<unsigned>(__builtin_ctz(m)); }
    static unsigned count(Mask m) { return static_cast<unsigned>(__builtin_popcount(m)); }
    // The tests of the 64-bit window on the text's first eight bytes as two
    // 32-bit halves: GCC keeps a 64-bit word on a 32-bit processor in two
    // registers and spills them, and multiplies it in three steps.
    static std::uint32_t half(const std::uint8_t* text) {
        std::uint32_t x;
        std::memcpy(&x, text, sizeof x);
        return x;
    }
    static constexpr std::uint32_t halfOf(std::uint64_t word) {
        return static_cast<std::uint32_t>(word);
    }
    // The same tests as the 64-bit word's, a half at a time: no byte's
    // test carries into the next, and of the second half only its first
    // stop counts, when the first half has none.
    static std::uint32_t nameStopsOf(std::uint32_t x) {
        constexpr std::uint32_t ones = 0x01010101u, high = 0x80808080u, low = 0x7F7F7F7Fu;
        const std::uint32_t above32 = (((x & low) + ones * (0x80 - 33)) | x) & high;
        const std::uint32_t y = x ^ (ones * '>');
        return (~above32 & high) | ((y - ones) & ~y & high);
    }
    static unsigned nameLength(const std::uint8_t* text) {
        const std::uint32_t lo = nameStopsOf(half(text));
        if (lo != 0) return static_cast<unsigned>(__builtin_ctz(lo)) >> 3;
        const std::uint32_t hi = nameStopsOf(half(text + 4));
        return hi != 0 ? 4 + (static_cast<unsigned>(__builtin_ctz(hi)) >> 3) : 8;
    }
    static bool breakName(const std::uint8_t* text, unsigned n) {
        // BZHI keeps the low 8n bits, all of them from 32 on.
        const std::uint32_t lo = _bzhi_u32(half(text), 8 * n);
        const std::uint32_t hi = _bzhi_u32(half(text + 4), n > 4 ? 8 * n - 32 : 0);
        return isBreakNameHalves(lo, hi);
    }
    static bool unusual(const std::uint8_t* text, bool inHead) {
        const std::uint32_t lo = half(text);
        const std::uint32_t folded = lo | halfOf(breakWordFold);
        const std::uint32_t folded2 = (half(text + 4) | halfOf(breakWordFold)) & 0xFFFFu;
        // The script test as one comparison, so that no flag of it waits on
        // the stack.
        return static_cast<std::uint8_t>(lo) == '!' ||
               ((folded ^ halfOf(wordOf("scri"))) | (folded2 ^ halfOf(wordOf("pt")))) == 0 ||
               (inHead && (folded == halfOf(wordOf("head")) || folded == halfOf(wordOf("/hea")) ||
                           folded == halfOf(wordOf("body")) || folded == halfOf(wordOf("/tit"))));
    }
};
#endif

}  // namespace

namespace {

// visibleTag out of line: the windows call it only for what they leave,
// and kept apart it keeps the window loop's registers free.
__attribute__((noinline)) const std::uint8_t* visibleTagApart(HtmlStreamState& state,
                                                              const std::uint8_t* tag,
                                                              const std::uint8_t* end,
                                                              std::uint8_t*& o, std::uint8_t& last,
                                                              bool& leave) {
    return visibleTag(state, tag, end, o, last, leave);
}

// The tags of a window that it takes itself, and where it stops.
struct WindowTags {
    Window::Mask tags;    // the "<" of each tag taken here
    Window::Mask breaks;  // of those, the block tags
    Window::Mask closes;  // of those that end here, the ">"
    unsigned cut;         // the window's bytes before cut are settled
    unsigned next;        // where the next window starts
    bool other;           // something out of the common way is at next
};

// The ">" of a tag whose text starts at q and goes on past the window at p,
// a window's width at a time, as an offset from p; 0 when the block holds
// none.
LEXIVO_HTML_INLINE unsigned tagEndBeyond(const std::uint8_t* p, const std::uint8_t* q,
                                         const std::uint8_t* end) {
    constexpr std::ptrdiff_t span = Window::width;
    while (end - q >= span) {
        const Window::Mask beyond = Window::equal(Window::load(q), '>');
        if (beyond != 0) {
            return static_cast<unsigned>(q - p) + Window::lowest(beyond);
        }
        q += Window::width;
    }
    return 0;
}

// The tags of the window v at p, from its "<", ">" and "&" and its bytes
// above 32, up to the first thing out of the common way.
LEXIVO_HTML_INLINE WindowTags tagsOf(const std::uint8_t* p, const std::uint8_t* end,
                                     Window::Bytes v, Window::Mask above, bool inHead) {
    using Mask = Window::Mask;
    const Mask greater = Window::equal(v, '>');
    const Mask amp = Window::equal(v, '&');
    const Mask stops = Window::equal(v, '<') | amp;
    const Mask nameStops = ~above | greater;
    WindowTags w{0, 0, 0, Window::width, Window::width, false};
    Mask from = ~Mask(0);
    for (;;) {
        const Mask s = stops & from;
        if (s == 0) {
            return w;
        }
        const unsigned i = Window::lowest(s);
        const Mask later = ~Mask(1) << i;  // the bits above i
        const Mask close = greater & later;
        unsigned j = 0;  // the tag's ">"
        unsigned n = 0;  // the length of its name
        if (((amp >> i) & 1) == 0) {
            if (close != 0) {
                j = Window::lowest(close);
                n = Window::lowest(nameStops & later) - i - 1;
            } else {
                // The tag goes on past the window: its name from its first
                // word.
                j = tagEndBeyond(p, p + i + 1, end);
                n = j != 0 ? Window::nameLength(p + i + 1) : 0;
            }
        }
        if (n == 0 || Window::unusual(p + i + 1, inHead)) {
            // An entity, a tag with no ">" in the block, "<>", or a tag
            // left to visibleTag.
            w.cut = w.next = i;
            w.other = true;
            return w;
        }
        const bool isBreak =
            n < 8 ? Window::breakName(p + i + 1, n) : isBreakTagAt(p + i + 1, j - i - 1);
        w.tags |= Mask(1) << i;
        w.breaks |= static_cast<Mask>(isBreak) << i;
        if (close == 0) {
            w.next = j + 1;
            return w;
        }
        w.closes |= close & (0 - close);
        from = ~Mask(1) << j;
    }
}

// What a window leaves at p, out of the common way: an entity's "&", which
// leaves for scanInput, or a tag that visibleTag settles. Returns true when
// the scanner is to leave, p where scanInput goes on.
LEXIVO_HTML_INLINE bool takeOther(HtmlStreamState& state, const std::uint8_t*& p,
                                  const std::uint8_t* end, std::uint8_t*& o, Window::Mask& carry,
                                  bool& inHead) {
    if (*p == '&') {
        p = beginEntity(state, p);
        return true;
    }
    // visibleTag asks only whether the last emitted byte is above 32; the
    // byte itself is read from the output when leaving. Its own copy of the
    // output pointer, so that the loop's stays in a register.
    std::uint8_t last = carry ? 33 : 32;
    std::uint8_t* to = o;
    bool leave;
    p = visibleTagApart(state, p + 1, end, to, last, leave);
    o = to;
    if (leave) {
        return true;
    }
    carry = last > 32;
    inHead = state.inHead != 0;
    return false;
}

}  // namespace

// scanVisible a window at a time, for processors with AVX-512 byte
// compression (checked at run time). Each window starts in text; its tags
// are found from bit masks of "<", ">", "&" and the bytes above 32, and the
// whole window then goes out through one compression of its kept bytes.
//
// This is the byte loop over the window: a tag that ends in it gives at most
// its separator, and the state tables emit that at the ">"; nothing is
// emitted between its "<" and ">", so the separator may as well stand at
// the "<" with the rest of the tag dropped. It then acts like one more text
// byte at or below 32: a space kept only after a byte above 32, or a 13
// always kept for a block tag. After a tag the last emitted byte is at or
// below 32 either way. So in the window a byte is kept when it is above 32,
// when the byte before it is a text byte above 32 (the carry from the last
// window for the first byte), or when it stands for a block tag.
//
// A tag that goes on past the window is taken the same way, its ">" found
// further on; the next window starts after it.
//
// Anything out of the common way (an entity, a tag with no ">" in the
// block, "<!", "<>", a tag whose text starts with a byte at or below 32, a
// script tag, a tag of the head that may hide or show text) ends the window
// just before it: the bytes up to there go out as above and visibleTag or
// the state tables take it.
const std::uint8_t* scanVisible512(HtmlStreamState& state, OutputArea& out, const std::uint8_t* p,
                                   const std::uint8_t* end) {
    using Mask = Window::Mask;
    constexpr unsigned W = Window::width;
    constexpr std::ptrdiff_t span = W;
    std::uint8_t* const start = out.bytes + out.produced;
    std::uint8_t* o = start;
    std::uint8_t* const limit = out.bytes + out.size;
    // Whether the byte before the window is a text byte above 32; always
    // the same as the last emitted byte being above 32.
    Mask carry = state.lastEmitted > 32;
    // Only visibleTag changes it.
    bool inHead = state.inHead != 0;
    // A window reads twice its width (a tag's first word may start at its
    // last byte) and writes its width of output, of which it counts at most
    // as many bytes as it has read.
    while (end - p >= 2 * span && limit - o >= span) {
        const Window::Bytes v = Window::load(p);
        const Mask above = Window::above32(v);
        const WindowTags w = tagsOf(p, end, v, above, inHead);
        // Bits i + 1 to j of each tag taken here: the sum of 2^(j+1) - 2^(i+1)
        // over tags that follow each other (mod 2^W, so that a tag that goes
        // on past the window runs to its end).
        const Mask inside = (w.closes << 1) - (w.tags << 1);
        const Mask range = w.cut == W ? ~Mask(0) : (Mask(1) << w.cut) - 1;
        const Mask text = above & ~inside & ~w.tags;
        const Mask keep = (text | (text << 1) | carry | w.breaks) & ~inside & range;
        Window::pack(o, v, keep, w.tags, w.breaks);
        o += Window::count(keep);
        if (w.cut > 0) {
            carry = (text >> (w.cut - 1)) & 1;
        }
        p += w.next;
        if (!w.other) {
            continue;
        }
        if (takeOther(state, p, end, o, carry, inHead)) {
            break;
        }
    }
    if (o > start) {
        state.lastEmitted = o[-1];
    }
    out.produced = static_cast<std::uint32_t>(o - out.bytes);
    return p;
}

}  // namespace lexivo::html
#endif
