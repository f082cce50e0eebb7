#include "filters/html/html_parser.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "filters/html/html_tables.h"
#include "filters/html/html_words.h"

namespace lexivo::html {

namespace {

namespace chunks {

// Sixteen input bytes at a time, with one bit per byte for each test: SSE2
// on both x86 builds, the compiler's generic vectors elsewhere.
#if defined(__SSE2__)
using Chunk = __m128i;
inline Chunk load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(std::uint8_t* p, Chunk v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// Bytes 0..32.
inline std::uint32_t atMost32(Chunk v) {
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(32)), v)));
}
// "<" and "&".
inline std::uint32_t markup(Chunk v) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')))));
}
#else
using Chunk = std::uint8_t __attribute__((vector_size(16)));
inline Chunk load(const std::uint8_t* p) {
    Chunk v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(std::uint8_t* p, Chunk v) { std::memcpy(p, &v, sizeof v); }
template <typename Mask>
inline std::uint32_t bitsOf(const Mask& m) {
    std::uint32_t bits = 0;
    for (int k = 0; k < 16; ++k) bits |= (m[k] != 0 ? 1u : 0u) << k;
    return bits;
}
inline std::uint32_t atMost32(Chunk v) { return bitsOf(v <= 32); }
inline std::uint32_t markup(Chunk v) { return bitsOf((v == '<') | (v == '&')); }
#endif

// Index of the lowest set bit of a nonzero mask.
inline unsigned first(std::uint32_t bits) { return static_cast<unsigned>(__builtin_ctz(bits)); }

// The first byte b in [p, end), or end. In place of memchr, whose call costs
// more than the search over the short distances of tags, and which the
// 32-bit build takes from the system's C library.
inline const std::uint8_t* find(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t b) {
#if defined(__SSE2__)
    const Chunk wanted = _mm_set1_epi8(static_cast<char>(b));
    while (end - p >= 16) {
        const std::uint32_t hits =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(p), wanted)));
        if (hits != 0) {
            return p + first(hits);
        }
        p += 16;
    }
#endif
    while (p < end && *p != b) {
        ++p;
    }
    return p;
}

}  // namespace chunks

void emit(HtmlStreamState& state, OutputArea& out, std::uint8_t b) {
    // The scanner emits at most one byte per input byte and only scans while
    // there is room, so this test never fails; it guards the caller's area.
    if (out.produced < out.size) {
        out.bytes[out.produced++] = b;
        state.lastEmitted = b;
    }
}

template <std::size_t N>
bool textEquals(const std::uint8_t* text, const char (&word)[N]) {
    return text[0] == N - 1 && std::memcmp(text + 1, word, N - 1) == 0;
}

template <std::size_t N>
bool textStartsWith(const std::uint8_t* text, const char (&word)[N]) {
    return text[0] >= N - 1 && std::memcmp(text + 1, word, N - 1) == 0;
}

const std::uint8_t* scanText(HtmlStreamState& state, OutputArea& out, const std::uint8_t* p,
                             const std::uint8_t* end) {
    if (state.visible && state.outsideScript) {
        // Copy the run up to the next "<" or "&", keeping of each run of
        // bytes 0..32 only its first byte, and that only after a byte above
        // 32. At most one output byte per input byte, so the run is bounded
        // by the room left.
        const std::size_t available = static_cast<std::size_t>(end - p);
        const std::size_t room = out.size - out.produced;
        const std::uint8_t* const stop = p + (available < room ? available : room);
        std::uint8_t* const to = out.bytes + out.produced;
        // A byte at or below 32 is kept exactly when the input byte before it
        // was above 32 (that byte was kept, so it was the last one emitted);
        // at the start of the run the last emitted byte decides.
        std::size_t previousAbove = state.lastEmitted > 32;
        std::uint8_t lastKept = state.lastEmitted;
        std::size_t n = 0;
        bool atMarkup = false;
        while (!atMarkup) {
            const std::uint8_t* chunkEnd = stop;
            if (stop - p >= 8) {
                // Eight bytes with no markup and no two white-space bytes in a
                // row go out unchanged (n + 8 <= p + 8 - start <= room).
                const std::uint64_t x = words::load(p);
                const std::uint64_t markup = words::bytesEqual(x, '<') | words::bytesEqual(x, '&');
                const std::uint64_t blank = ~words::bytesAbove32(x) & words::highBits;
                const std::uint64_t doubled = blank & ((blank << 8) | (previousAbove ? 0 : 0x80));
                if ((markup | doubled) == 0) {
                    words::store(to + n, x);
                    n += 8;
                    p += 8;
                    previousAbove = (blank >> 63) ^ 1;
                    lastKept = static_cast<std::uint8_t>(x >> 56);
                    continue;
                }
                // Markup before any doubled white space: the bytes before it
                // go out unchanged and the run ends there.
                if (markup != 0 && (doubled == 0 || (markup & -markup) < (doubled & -doubled))) {
                    const unsigned k = words::firstByte(markup);
                    words::store(to + n, x);
                    n += k;
                    p += k;
                    if (k > 0) lastKept = static_cast<std::uint8_t>(x >> (8 * (k - 1)));
                    atMarkup = true;
                    break;
                }
                chunkEnd = p + 8;
            } else if (p == stop) {
                break;
            }
            while (p < chunkEnd) {
                const std::uint8_t c = *p;
                if (textStops[c]) {
                    atMarkup = true;
                    break;
                }
                // Stored unconditionally (n < room), counted only when kept.
                to[n] = c;
                const std::size_t above = c > 32;
                const std::size_t keep = above | previousAbove;
                n += keep;
                lastKept = keep ? c : lastKept;
                previousAbove = above;
                ++p;
            }
        }
        out.produced += static_cast<std::uint32_t>(n);
        state.lastEmitted = lastKept;
        if (!atMarkup) {
            return p;
        }
    } else {
        // Hidden text: only the next "<" or "&" matters.
        while (end - p >= 8) {
            const std::uint64_t x = words::load(p);
            const std::uint64_t markup = words::bytesEqual(x, '<') | words::bytesEqual(x, '&');
            if (markup) {
                p += words::firstByte(markup);
                break;
            }
            p += 8;
        }
        while (p < end && !textStops[*p]) {
            ++p;
        }
        if (p == end) {
            return p;
        }
    }
    if (*p == '&') {
        state.entityName[0] = 0;
        state.scanState = InEntity;
    } else {
        state.scanState = AfterLess;
    }
    return p + 1;
}

// The tag text ends at p: a ">" finishes the tag, a "<" (only inside a
// script) starts its text afresh.
const std::uint8_t* endTagText(HtmlStreamState& state, OutputArea& out, const std::uint8_t* p,
                               bool close) {
    if (close) {
        state.scanState = InText;
        finishTag(state, out);
    } else {
        state.tagText[0] = 0;
    }
    return p + 1;
}

const std::uint8_t* scanTag(HtmlStreamState& state, OutputArea& out, const std::uint8_t* p,
                            const std::uint8_t* end) {
    // Inside a script a "<" starts the tag text afresh, so a comparison such
    // as a<b cannot hide the script's end tag.
    const bool inScript = !state.outsideScript;
    const ByteMap& stops = inScript ? scriptTagStops : tagStops;
    std::uint8_t* const tag = state.tagText;
    std::size_t length = tag[0];
    // Eight bytes at a time while the whole word fits in the field; bytes
    // stored past the end of the text are not counted.
    while (length <= maxTextLength - 8 && end - p >= 8) {
        const std::uint64_t x = words::load(p);
        const std::uint64_t close = words::bytesEqual(x, '>');
        const std::uint64_t found = close | (inScript ? words::bytesEqual(x, '<') : 0);
        words::store(tag + 1 + length, words::upperCase(x));
        if (found) {
            const unsigned k = words::firstByte(found);
            tag[0] = static_cast<std::uint8_t>(length + k);
            return endTagText(state, out, p + k, (close & (found & (0 - found))) != 0);
        }
        length += 8;
        p += 8;
    }
    // The rest one byte at a time.
    while (p < end && length < maxTextLength) {
        const std::uint8_t c = *p;
        if (stops[c]) {
            break;
        }
        tag[++length] = upperCaseMap[c];
        ++p;
    }
    tag[0] = static_cast<std::uint8_t>(length);
    if (p < end && !stops[*p]) {
        // The text is full: look only for the end, a word at a time.
        if (!inScript) {
            p = chunks::find(p, end, '>');
        } else {
            while (end - p >= 8) {
                const std::uint64_t x = words::load(p);
                const std::uint64_t found = words::bytesEqual(x, '>') | words::bytesEqual(x, '<');
                if (found) {
                    p += words::firstByte(found);
                    break;
                }
                p += 8;
            }
            while (p < end && !stops[*p]) {
                ++p;
            }
        }
    }
    if (p == end) {
        return end;
    }
    return endTagText(state, out, p, *p == '>');
}

const std::uint8_t* scanEntity(HtmlStreamState& state, OutputArea& out, const std::uint8_t* p,
                               const std::uint8_t* end) {
    std::uint8_t* const name = state.entityName;
    while (p < end) {
        const std::uint8_t c = *p++;
        switch (entityClasses[c]) {
        case EntityCollect:
            if (name[0] < maxTextLength) {
                name[0] = static_cast<std::uint8_t>(name[0] + 1);
                name[name[0]] = c;
            }
            break;
        case EntityEnd:  // the terminating byte itself is dropped
            state.scanState = InText;
            finishEntity(state, out);
            return p;
        case EntityLess:
            state.scanState = AfterLess;
            finishEntity(state, out);
            return p;
        default:  // "&": the unfinished name is dropped and a new one starts
            name[0] = 0;
            finishEntity(state, out);
            return p;
        }
    }
    return p;
}

// The first N - 1 bytes of a word as text (first byte lowest), and a mask
// of the first n bytes of a word.
template <std::size_t N>
constexpr std::uint64_t wordOf(const char (&text)[N]) {
    static_assert(N - 1 <= 8, "a word holds eight bytes");
    std::uint64_t word = 0;
    for (std::size_t i = 0; i + 1 < N; ++i) {
        word |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(text[i])) << (8 * i);
    }
    return word;
}

constexpr std::uint64_t firstBytes(unsigned n) { return n >= 8 ? ~0ull : (1ull << (8 * n)) - 1; }

// isBreakTag for a finished tag whose name does not end within its first
// eight bytes, read straight from the input: a name longer than 15 bytes
// fits no row, so 16 bytes of the text are enough.
__attribute__((noinline)) bool isBreakTagAt(const std::uint8_t* text, std::size_t length) {
    std::uint8_t head[1 + 16];
    const std::size_t n = length < 16 ? length : 16;
    head[0] = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
        head[1 + i] = upperCaseMap[text[i]];
    }
    return isBreakTag(head);
}

// What finishTag does for a tag in visible text outside scripts, its "<"
// just before tag, with the output pointer and the last emitted byte held
// by the caller. The tag text is never copied into tagText: the first word
// (eight bytes) of the text decides, or for a name longer than that its
// first sixteen bytes. Returns the position after the tag's ">" and leaves
// leave false while visible text outside a script follows. Otherwise sets
// leave and the state for scanInput to go on from the returned position:
// after a script or head tag that hides what follows, or just after the "<"
// of a tag out of the common way (no ">" in this block, "<!", fewer than
// eight bytes left), which the state tables then take.
inline const std::uint8_t* visibleTag(HtmlStreamState& state, const std::uint8_t* tag,
                                      const std::uint8_t* end, std::uint8_t*& o, std::uint8_t& last,
                                      bool& leave) {
    leave = true;
    if (end - tag < 8) {
        state.scanState = AfterLess;
        return tag;
    }
    const std::uint64_t first = words::load(tag);
    if (static_cast<std::uint8_t>(first) == '!') {
        state.scanState = AfterLess;
        return tag;
    }
    const std::uint64_t name = words::upperCase(first);
    const std::uint64_t closeFirst = words::firstBytesEqual(first, '>');
    const std::uint8_t* q = tag;
    if (closeFirst != 0) {
        q += words::firstByte(closeFirst);
    } else {
        q = chunks::find(tag + 8, end, '>');
        if (q == end) {
            state.scanState = AfterLess;
            return tag;
        }
    }
    const std::size_t length = static_cast<std::size_t>(q - tag);
    const std::uint8_t* const after = q + 1;
    if (length == 0) {
        leave = false;
        return after;  // "<>" is nothing
    }

    // The tests below compare the first word with a tag's text, followed
    // by its ">" where the text must end there: the first ">" ends the
    // tag, so a match fixes the length too.
    //
    // The script switch: a tag that begins with SCRIPT starts a script,
    // which no head rule below matches and which shows nothing.
    if ((name & firstBytes(6)) == wordOf("SCRIPT")) {
        state.outsideScript = 0;
        return after;
    }
    // Of the head only the title is shown (the text is visible here).
    if (state.inHead) {
        if ((name & firstBytes(5)) == wordOf("HEAD>")) {
            state.visible = 0;
            return after;
        }
        const std::uint8_t afterBody = static_cast<std::uint8_t>(name >> 32);
        if ((name & firstBytes(6)) == wordOf("/HEAD>") ||
            ((name & firstBytes(4)) == wordOf("BODY") && (afterBody <= 32 || afterBody == '>'))) {
            state.inHead = 0;
            leave = false;
            return after;
        }
        if ((name & firstBytes(7)) == wordOf("/TITLE>")) {
            state.visible = 0;
            *o++ = 13;
            last = 13;
            return after;
        }
        // TITLE leaves the text visible; go on to the separator.
    }
    // The separator: the name runs to the first byte at or below 32 or
    // to the ">".
    const std::uint64_t nameEnd = (~words::bytesAbove32(first) & words::highBits) | closeFirst;
    bool isBreak;
    if (nameEnd != 0) {
        const std::uint64_t endBit = nameEnd & (0 - nameEnd);
        isBreak = isBreakName(name & ((endBit >> 7) - 1));
    } else {
        isBreak = isBreakTagAt(tag, length);
    }
    // A block tag gives 13, any other tag 32 after a byte above 32. The
    // byte is stored either way (the caller leaves at least one byte of
    // room) and counted only when it is emitted.
    const std::uint8_t separator = isBreak ? 13 : 32;
    const bool emitted = isBreak || last > 32;
    *o = separator;
    o += emitted;
    last = emitted ? separator : last;
    leave = false;
    return after;
}

// Visible text outside scripts and the ordinary tags between its runs: text
// sixteen bytes at a time, with the output pointer and the last emitted byte
// kept in registers, and each tag settled by visibleTag. Leaves as soon as
// anything else comes up (an entity, "<!", a script, hidden text, fewer than
// sixteen bytes of input or output room left) with the state set for
// scanInput to go on from the returned position; the bytes left are then
// taken exactly as the state tables say.
const std::uint8_t* scanVisible(HtmlStreamState& state, OutputArea& out, const std::uint8_t* p,
                                const std::uint8_t* end) {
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
                p += 16 - k;
                bool found = false;
                while (end - p >= 16) {
                    const std::uint32_t above = ~chunks::atMost32(chunks::load(p)) & 0xFFFFu;
                    if (above != 0) {
                        p += chunks::first(above);
                        found = true;
                        break;
                    }
                    p += 16;
                }
                if (!found) {
                    break;
                }
                continue;
            }
            p += chunks::first(later) - k;
        }
        const std::uint8_t c = *p;
        if (c == '&') {
            state.entityName[0] = 0;
            state.scanState = InEntity;
            ++p;
            break;
        }
        if (c != '<') {
            continue;  // text after the white space
        }
        bool leave;
        p = visibleTag(state, p + 1, end, o, last, leave);
        if (leave) {
            break;
        }
    }
    out.produced = static_cast<std::uint32_t>(o - out.bytes);
    state.lastEmitted = last;
    return p;
}

#if defined(__x86_64__) || defined(__i386__)
#define LEXIVO_HTML_WIDE_SCAN 1
#define LEXIVO_HTML_WIDE_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,popcnt")))

// The window of scanVisibleWide: 64 bytes with a bit per byte in a 64-bit
// mask on x86-64; 32 bytes and 32-bit masks on 32-bit x86, whose general
// registers hold no 64-bit mask.
#if defined(__x86_64__)
struct Window {
    using Mask = std::uint64_t;
    using Bytes = __m512i;
    static constexpr unsigned width = 64;
    LEXIVO_HTML_WIDE_TARGET static Bytes load(const std::uint8_t* p) {
        return _mm512_loadu_si512(p);
    }
    LEXIVO_HTML_WIDE_TARGET static Mask equal(Bytes v, char b) {
        return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(b));
    }
    LEXIVO_HTML_WIDE_TARGET static Mask above32(Bytes v) {
        return _mm512_cmpgt_epu8_mask(v, _mm512_set1_epi8(32));
    }
    // The bytes of v that keep selects, 32 in place of those in spaces and
    // 13 in place of those in crs, packed together at o; writes all 64
    // bytes.
    LEXIVO_HTML_WIDE_TARGET static void pack(std::uint8_t* o, Bytes v, Mask keep, Mask spaces,
                                             Mask crs) {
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
    LEXIVO_HTML_WIDE_TARGET static Bytes load(const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    LEXIVO_HTML_WIDE_TARGET static Mask equal(Bytes v, char b) {
        return _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8(b));
    }
    LEXIVO_HTML_WIDE_TARGET static Mask above32(Bytes v) {
        return _mm256_cmpgt_epu8_mask(v, _mm256_set1_epi8(32));
    }
    LEXIVO_HTML_WIDE_TARGET static void pack(std::uint8_t* o, Bytes v, Mask keep, Mask spaces,
                                             Mask crs) {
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
    LEXIVO_HTML_WIDE_TARGET static bool breakName(const std::uint8_t* text, unsigned n) {
        // BZHI keeps the low 8n bits, all of them from 32 on.
        const std::uint32_t lo = _bzhi_u32(half(text), 8 * n);
        const std::uint32_t hi = _bzhi_u32(half(text + 4), n > 4 ? 8 * n - 32 : 0);
        return isBreakNameHalves(lo, hi);
    }
    static bool unusual(const std::uint8_t* text, bool inHead) {
        const std::uint32_t lo = half(text);
        const std::uint32_t folded = lo | halfOf(breakWordFold);
        const std::uint32_t folded2 = (half(text + 4) | halfOf(breakWordFold)) & 0xFFFFu;
        return static_cast<std::uint8_t>(lo) == '!' ||
               (folded == halfOf(wordOf("scri")) && folded2 == halfOf(wordOf("pt"))) ||
               (inHead && (folded == halfOf(wordOf("head")) || folded == halfOf(wordOf("/hea")) ||
                           folded == halfOf(wordOf("body")) || folded == halfOf(wordOf("/tit"))));
    }
};
#endif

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
LEXIVO_HTML_WIDE_TARGET const std::uint8_t* scanVisibleWide(HtmlStreamState& state, OutputArea& out,
                                                            const std::uint8_t* p,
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
        const Mask less = Window::equal(v, '<');
        const Mask greater = Window::equal(v, '>');
        const Mask amp = Window::equal(v, '&');
        const Mask stops = less | amp;
        const Mask nameStops = ~above | greater;
        Mask tags = 0;    // the "<" of each tag taken here
        Mask breaks = 0;  // of those, the block tags
        Mask closes = 0;  // of those that end here, the ">"
        Mask from = ~Mask(0);
        unsigned cut = W;   // the window's bytes before cut are settled
        unsigned next = W;  // where the next window starts
        bool other = false;
        for (;;) {
            const Mask s = stops & from;
            if (s == 0) {
                break;
            }
            const unsigned i = Window::lowest(s);
            if (((amp >> i) & 1) != 0) {
                cut = next = i;
                other = true;
                break;
            }
            const Mask later = ~Mask(1) << i;  // the bits above i
            const Mask close = greater & later;
            unsigned j;  // the tag's ">"
            unsigned n;  // the length of its name
            if (close != 0) {
                j = Window::lowest(close);
                n = Window::lowest(nameStops & later) - i - 1;
            } else {
                // The tag goes on past the window: its ">" further on, a
                // window's width at a time, its name from its first word.
                const std::uint8_t* q = p + i + 1;
                Mask beyond = 0;
                while (end - q >= span) {
                    beyond = Window::equal(Window::load(q), '>');
                    if (beyond != 0) {
                        break;
                    }
                    q += W;
                }
                if (beyond == 0) {
                    cut = next = i;
                    other = true;
                    break;
                }
                j = static_cast<unsigned>(q - p) + Window::lowest(beyond);
                n = Window::nameLength(p + i + 1);
            }
            if (n == 0 || Window::unusual(p + i + 1, inHead)) {
                cut = next = i;
                other = true;
                break;
            }
            const bool isBreak =
                n < 8 ? Window::breakName(p + i + 1, n) : isBreakTagAt(p + i + 1, j - i - 1);
            tags |= Mask(1) << i;
            breaks |= static_cast<Mask>(isBreak) << i;
            if (close == 0) {
                next = j + 1;
                break;
            }
            closes |= close & (0 - close);
            from = ~Mask(1) << j;
        }
        // Bits i + 1 to j of each tag taken here: the sum of 2^(j+1) - 2^(i+1)
        // over tags that follow each other (mod 2^W, so that a tag that goes
        // on past the window runs to its end).
        const Mask inside = (closes << 1) - (tags << 1);
        const Mask range = cut == W ? ~Mask(0) : (Mask(1) << cut) - 1;
        const Mask text = above & ~inside & ~tags;
        const Mask keep = (text | (text << 1) | carry | breaks) & ~inside & range;
        Window::pack(o, v, keep, tags, breaks);
        o += Window::count(keep);
        if (cut > 0) {
            carry = (text >> (cut - 1)) & 1;
        }
        p += next;
        if (!other) {
            continue;
        }
        if (*p == '&') {
            state.entityName[0] = 0;
            state.scanState = InEntity;
            ++p;
            break;
        }
        // visibleTag asks only whether the last emitted byte is above 32;
        // the byte itself is read from the output when leaving.
        // Its own copy of the output pointer, so that the loop's stays in a
        // register.
        std::uint8_t last = carry ? 33 : 32;
        std::uint8_t* to = o;
        bool leave;
        p = visibleTag(state, p + 1, end, to, last, leave);
        o = to;
        if (leave) {
            break;
        }
        carry = last > 32;
        inHead = state.inHead != 0;
    }
    if (o > start) {
        state.lastEmitted = o[-1];
    }
    out.produced = static_cast<std::uint32_t>(o - out.bytes);
    return p;
}

bool wideScanSupportedHere() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
}
#else
bool wideScanSupportedHere() { return false; }
#endif

const bool wideScanSupportedFlag = wideScanSupportedHere();
bool wideScanOn = wideScanSupportedFlag;

int hexDigit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool wideScanSupported() { return wideScanSupportedFlag; }

bool setWideScan(bool on) {
    const bool was = wideScanOn;
    wideScanOn = on && wideScanSupportedFlag;
    return was;
}

void initStreamState(HtmlStreamState& state) {
    state.scanIndex = 0;
    state.lastIndex = -1;
    state.scanState = InText;
    state.lastEmitted = 32;
    state.inHead = 1;
    state.visible = 1;
    state.outsideScript = 1;
    state.entityName[0] = 0;
    state.tagText[0] = 0;
}

bool readNumber(const std::uint8_t* text, std::uint32_t length, std::uint32_t* value) {
    std::uint32_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint64_t v = 0;
    if (i < length && text[i] == '$') {
        // Hexadecimal: any value that fits in 32 bits.
        if (++i == length) return false;
        for (; i < length; ++i) {
            const int d = hexDigit(text[i]);
            if (d < 0) return false;
            v = v * 16 + static_cast<std::uint64_t>(d);
            if (v > 0xFFFFFFFFu) return false;
        }
    } else {
        // Decimal: a signed 32-bit value.
        if (i == length) return false;
        const std::uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
        for (; i < length; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            v = v * 10 + (text[i] - '0');
            if (v > limit) return false;
        }
    }
    const std::uint32_t magnitude = static_cast<std::uint32_t>(v);
    *value = negative ? 0u - magnitude : magnitude;
    return true;
}

void finishTag(HtmlStreamState& state, OutputArea& out) {
    const std::uint8_t* const tag = state.tagText;

    // A script starts at any tag that begins with SCRIPT and ends only at an
    // exact /SCRIPT.
    if (state.outsideScript) {
        if (textStartsWith(tag, "SCRIPT")) state.outsideScript = 0;
    } else if (textEquals(tag, "/SCRIPT")) {
        state.outsideScript = 1;
    }

    // Of the document head only the title is shown.
    if (state.inHead) {
        if (textEquals(tag, "HEAD")) {
            state.visible = 0;
            return;
        }
        if (textEquals(tag, "/HEAD")) {
            state.visible = 1;
            state.inHead = 0;
            return;
        }
        if (textStartsWith(tag, "BODY") && (tag[0] == 4 || tag[5] <= 32)) {
            state.visible = 1;
            state.inHead = 0;
            return;
        }
        if (textEquals(tag, "TITLE")) {
            state.visible = 1;
        } else if (textEquals(tag, "/TITLE")) {
            state.visible = 0;
            emit(state, out, 13);
            return;
        }
    }

    // A block tag always breaks the line; any other tag separates words.
    if (state.visible && state.outsideScript) {
        if (isBreakTag(tag)) {
            emit(state, out, 13);
        } else if (state.lastEmitted > 32) {
            emit(state, out, 32);
        }
    }
}

void finishEntity(HtmlStreamState& state, OutputArea& out) {
    if (!(state.visible && state.outsideScript)) {
        return;
    }
    std::uint8_t* const name = state.entityName;
    if (name[0] > 0 && name[1] == '#') {
        const std::uint32_t length = name[0] - 1u;
        std::uint32_t value = 0;
        if (readNumber(name + 2, length, &value)) {
            emit(state, out, static_cast<std::uint8_t>(value));
            return;
        }
        // Not a number: the rest may still name an entity.
        std::memmove(name + 1, name + 2, length);
        name[0] = static_cast<std::uint8_t>(length);
    }
    const EntityRow* row = findEntity(name);
    emit(state, out, row ? row->value() : 32);
}

void scanInput(HtmlStreamState& state, OutputArea& out) {
    const std::uint8_t* const block = state.inputBlock;
    const std::uint8_t* p = block + state.scanIndex;
    const std::uint8_t* const end = block + (state.lastIndex + 1);
    while (p < end && out.produced < out.size) {
        switch (state.scanState) {
        case InText:
            // Visible text and plain tags, the bulk of most pages, go
            // the fast way; what that leaves is one run of text and at
            // most one tag taken here, then back to the dispatcher.
            if (state.visible && state.outsideScript) {
#if defined(LEXIVO_HTML_WIDE_SCAN)
                if (wideScanOn) {
                    p = scanVisibleWide(state, out, p, end);
                }
                if (state.scanState == InText && state.visible && state.outsideScript)
#endif
                    p = scanVisible(state, out, p, end);
                if (state.scanState != InText || p == end || out.produced >= out.size) {
                    break;
                }
            }
            p = scanText(state, out, p, end);
            if (state.scanState != AfterLess || p == end || *p == '!' || *p == '>') {
                break;
            }
            state.tagText[0] = 1;
            state.tagText[1] = upperCaseMap[*p++];
            state.scanState = InTag;
            p = scanTag(state, out, p, end);
            break;
        case AfterLess: {
            const std::uint8_t c = *p++;
            if (c == '!') {
                state.scanState = AfterBang;
            } else if (c == '>') {
                state.scanState = InText;  // "<>" is nothing
            } else {
                state.tagText[0] = 1;
                state.tagText[1] = upperCaseMap[c];
                state.scanState = InTag;
            }
            break;
        }
        case AfterBang: {
            const std::uint8_t c = *p++;
            if (c == '-') {
                state.scanState = AfterBangDash;
            } else if (c == '>') {
                state.scanState = InText;
            } else {
                state.tagText[0] = 2;
                state.tagText[1] = '!';
                state.tagText[2] = upperCaseMap[c];
                state.scanState = InTag;
            }
            break;
        }
        case AfterBangDash: {
            const std::uint8_t c = *p++;
            if (c == '-') {
                state.scanState = InComment;
            } else if (c == '>') {
                state.scanState = InText;
            } else {
                state.tagText[0] = 3;
                state.tagText[1] = '!';
                state.tagText[2] = '-';
                state.tagText[3] = upperCaseMap[c];
                state.scanState = InTag;
            }
            break;
        }
        case InTag:
            p = scanTag(state, out, p, end);
            break;
        case InEntity:
            p = scanEntity(state, out, p, end);
            break;
        case InComment: {
            p = chunks::find(p, end, '-');
            if (p != end) {
                ++p;
                state.scanState = CommentDash;
            }
            break;
        }
        case CommentDash:
            state.scanState = *p++ == '-' ? CommentDashDash : InComment;
            break;
        case CommentDashDash: {
            const std::uint8_t c = *p++;
            if (c == '>') {
                state.scanState = InText;
            } else if (c != '-') {
                state.scanState = InComment;
            }
            break;
        }
        default:  // not a state of this scanner; start over in text
            state.scanState = InText;
            break;
        }
    }
    state.scanIndex = static_cast<std::int32_t>(p - block);
}

}  // namespace lexivo::html
