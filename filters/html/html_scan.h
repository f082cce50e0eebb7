// What the HTML state machine and its visible-text scanners share: 16-byte
// chunks, the settling of one tag in visible text, and the entry points of
// the scanners, one for each vector width (html_scan_128.cpp,
// html_scan_512.cpp), of which html_parser.cpp picks one when the library
// is loaded.
//
// The functions here have internal linkage: each scanner file, compiled
// with the instruction set of its own width, gets its own copy, so that no
// code built for a wider unit can stand in for the baseline one at link
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "filters/html/html_parser.h"
#include "filters/html/html_tables.h"
#include "filters/html/html_unicode.h"
#include "filters/html/html_words.h"

namespace lexivo::html {

// A visible-text scanner: visible text outside scripts and the ordinary
// tags between its runs, from p on. Leaves as soon as anything else comes
// up (an entity, "<!", a script, hidden text, too little input or output
// room left) with the state set for scanInput to go on from the returned
// position; the bytes left are then taken exactly as the state tables say.
using ScanVisible = const std::uint8_t* (*)(HtmlStreamState& state, OutputArea& out,
                                            const std::uint8_t* p, const std::uint8_t* end);

// Sixteen bytes at a time: SSE2 on x86, the compiler's generic vectors
// elsewhere. Takes whatever is left after a wider scanner.
const std::uint8_t* scanVisible128(HtmlStreamState& state, OutputArea& out, const std::uint8_t* p,
                                   const std::uint8_t* end);
// The same for the UTF-8 reading, whose tags give their own separators:
// a tag of text within a line nothing, the tags of lists and of the head
// left to the state tables.
const std::uint8_t* scanVisible128Utf8(HtmlStreamState& state, OutputArea& out,
                                       const std::uint8_t* p, const std::uint8_t* end);
// A window at a time from AVX-512 bit masks, kept bytes packed by byte
// compression (x86 only).
const std::uint8_t* scanVisible512(HtmlStreamState& state, OutputArea& out, const std::uint8_t* p,
                                   const std::uint8_t* end);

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
inline __attribute__((noinline)) bool isBreakTagAt(const std::uint8_t* text, std::size_t length) {
    std::uint8_t head[1 + 16];
    const std::size_t n = length < 16 ? length : 16;
    head[0] = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
        head[1 + i] = upperCaseMap.bytes[text[i]];
    }
    return isBreakTag(head);
}

#define LEXIVO_HTML_INLINE inline __attribute__((always_inline))

// The "&" at p starts an entity: the state for scanInput to take its name
// from the returned position.
LEXIVO_HTML_INLINE const std::uint8_t* beginEntity(HtmlStreamState& state, const std::uint8_t* p) {
    state.entityName[0] = 0;
    state.scanState = InEntity;
    return p + 1;
}

// The head's rules for a tag in visible text whose first word, in upper
// case, is name: true when the tag is one of them (HEAD, /HEAD, BODY,
// /TITLE), with the state, the output and leave set as visibleTag sets
// them. TITLE leaves the text visible, and is an ordinary tag here.
LEXIVO_HTML_INLINE bool headTag(HtmlStreamState& state, std::uint64_t name, std::uint8_t*& o,
                                std::uint8_t& last, bool& leave) {
    if ((name & firstBytes(5)) == wordOf("HEAD>")) {
        state.visible = 0;
        return true;
    }
    const std::uint8_t afterBody = static_cast<std::uint8_t>(name >> 32);
    if ((name & firstBytes(6)) == wordOf("/HEAD>") ||
        ((name & firstBytes(4)) == wordOf("BODY") && (afterBody <= 32 || afterBody == '>'))) {
        state.inHead = 0;
        leave = false;
        return true;
    }
    if ((name & firstBytes(7)) == wordOf("/TITLE>")) {
        state.visible = 0;
        *o++ = 13;
        last = 13;
        return true;
    }
    return false;
}

// Whether the tag whose text of `length` bytes is at tag is a block tag:
// its name runs to the first byte at or below 32 or to the ">", found in
// its first word (first; name in upper case; closeFirst its ">") or after.
LEXIVO_HTML_INLINE bool isBreakAt(const std::uint8_t* tag, std::size_t length, std::uint64_t first,
                                  std::uint64_t name, std::uint64_t closeFirst) {
    const std::uint64_t nameEnd = (~words::bytesAbove32(first) & words::highBits) | closeFirst;
    if (nameEnd != 0) {
        const std::uint64_t endBit = nameEnd & (0 - nameEnd);
        return isBreakName(name & ((endBit >> 7) - 1));
    }
    return isBreakTagAt(tag, length);
}

// A block tag gives 13, any other tag 32 after a byte above 32. The byte is
// stored either way (the caller leaves at least one byte of room) and
// counted only when it is emitted.
LEXIVO_HTML_INLINE void putSeparator(bool isBreak, std::uint8_t*& o, std::uint8_t& last) {
    const std::uint8_t separator = isBreak ? 13 : 32;
    const bool emitted = isBreak || last > 32;
    *o = separator;
    o += emitted;
    last = emitted ? separator : last;
}

// What a tag in visible text is to the UTF-8 reading: one of text within
// a line, which gives nothing; one the state tables are to take (the lists'
// tags, which count their items, and in the head the tags that hide or show
// text); or an ordinary one, which gives the code-page text's separator.
enum class Utf8Tag { Inline, Apart, Ordinary };

// The kind of the tag whose first word is first (name in upper case,
// closeFirst its ">").
LEXIVO_HTML_INLINE Utf8Tag utf8TagKind(const HtmlStreamState& state, std::uint64_t first,
                                       std::uint64_t name, std::uint64_t closeFirst) {
    const std::uint64_t nameEnd = (~words::bytesAbove32(first) & words::highBits) | closeFirst;
    if (nameEnd == 0) {
        return Utf8Tag::Ordinary;  // a name of eight bytes or more
    }
    const std::uint64_t endBit = nameEnd & (0 - nameEnd);
    std::uint64_t word = name & ((endBit >> 7) - 1);
    if (state.inHead) {
        const std::uint64_t head4 = word & firstBytes(4);
        if (head4 == wordOf("HEAD") || head4 == wordOf("/HEA") || head4 == wordOf("BODY") ||
            head4 == wordOf("TITL") || head4 == wordOf("/TIT")) {
            return Utf8Tag::Apart;
        }
    }
    if (static_cast<std::uint8_t>(word) == '/') word >>= 8;
    if (word == wordOf("OL") || word == wordOf("UL") || word == wordOf("LI") ||
        word == wordOf("DIR") || word == wordOf("MENU")) {
        return Utf8Tag::Apart;
    }
    return unicode::isInlineTagName(word) ? Utf8Tag::Inline : Utf8Tag::Ordinary;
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
template <bool Utf8 = false>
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
    if (!Utf8 && state.inHead && headTag(state, name, o, last, leave)) {
        return after;
    }
    if constexpr (Utf8) {
        const Utf8Tag kind = utf8TagKind(state, first, name, closeFirst);
        if (kind == Utf8Tag::Apart) {
            state.scanState = AfterLess;
            return tag;
        }
        if (kind == Utf8Tag::Inline) {
            leave = false;
            return after;
        }
    }
    putSeparator(isBreakAt(tag, length, first, name, closeFirst), o, last);
    leave = false;
    return after;
}

}  // namespace
}  // namespace lexivo::html
