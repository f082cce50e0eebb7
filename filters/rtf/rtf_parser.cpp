// The RTF byte loop, one handler per scanner state, and the choice of the
// window scanner it hands plain text to: the widest of rtf_scan_128.cpp,
// rtf_scan_256.cpp and rtf_scan_512.cpp that the processor runs, picked
// from one table when the library is loaded.
#include "filters/rtf/rtf_parser.h"

#include <cstdlib>
#include <cstring>

#include "filters/kit/vector_paths.h"
#include "filters/rtf/rtf_scan.h"

namespace lexivo::rtf {

const ControlWord* searchSharedSlot(const char* name) { return searchControlWords(name); }

namespace {

void* defaultAllocate(std::size_t size) { return std::malloc(size); }
void defaultRelease(void* block) { std::free(block); }

MemoryHooks hooks = {defaultAllocate, defaultRelease};

constexpr std::uint32_t maxTokenLength = wordCapacity - 1;
constexpr std::uint32_t maxDigits = digitCapacity - 1;

// The window scanners, widest first, each with whether this processor runs
// it, read once when the library is loaded.
enum ScanPathIndex : std::size_t { PathPacked, PathWide, PathNarrow, scanPathCount };

const kit::CpuFeatures cpu = kit::readCpuFeatures();

kit::VectorPaths<ScanRuns, scanPathCount> scanPaths({
#if defined(__x86_64__) || defined(__i386__)
    {scanRuns512, cpu.avx512f && cpu.avx512bw && cpu.avx512vl && cpu.avx512vbmi &&
                      cpu.avx512vbmi2 && cpu.bmi && cpu.bmi2 && cpu.popcnt},
        {scanRuns256, cpu.avx2 && cpu.bmi && cpu.bmi2},
#else
    {nullptr, false}, {nullptr, false},
#endif
        {scanRuns128, true},
});

// The decimal value of the collected digits, held to the signed 32-bit range.
std::int32_t parameterValue(const RtfStreamState* s) {
    std::uint64_t value = 0;  // 19 digits always fit
    for (const char* p = s->digitBuffer; *p != 0; ++p) {
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (s->negative) {
        return value >= 0x80000000ull ? INT32_MIN : -static_cast<std::int32_t>(value);
    }
    return value > 0x7FFFFFFFull ? INT32_MAX : static_cast<std::int32_t>(value);
}

// The UTF-8 reading's lookup: its own words first, then the rows of the
// byte reading, whose characters go out as UTF-8. While a \u's characters
// are skipped, a word stands for one of them and is dropped; an escape
// counts when its value is taken, and \bin still starts its run.
int lookupUnicodeWord(RtfStreamState* s) {
    UnicodeReading* u = &s->unicode;
    const char* word = s->wordBuffer;
    if (word[0] == '\'' && word[1] == 0) {
        return actOnWord(s, findControlWord(word));  // an escape, the same in both readings
    }
    if (u->skipLeft > 0 && std::strcmp(word, "bin") != 0) {
        u->skipLeft -= 1;
        s->starPending = 0;
        return noByte;
    }
    // One lookup gives both tables' rows; the byte reading's rows count
    // only once its presence table is filled, as findControlWord has them.
    const WordRows rows = findWordRows(word);
    const ControlWord* row = presenceReady ? rows.control : nullptr;
    if (const UnicodeWord* w = rows.unicode) {
        // After \* a word that is no destination of this reading and no row
        // of the byte reading is unknown, as there: its group is dropped.
        if (s->starPending != 0 && !isDestination(w->action) && row == nullptr) {
            return actOnWord(s, nullptr);
        }
        s->starPending = 0;
        s->discarding = actOnUnicodeWord(u, w, s->parameter, s->discarding != 0) ? 1 : 0;
        return noByte;
    }
    if (row != nullptr && row->kind == EmitChar) {
        s->starPending = 0;
        if (s->byteMode == BytesBinary) {
            s->binaryLeft -= 1;
            if (s->binaryLeft <= 0) {
                s->byteMode = BytesPlain;
            }
        }
        if (!s->discarding) {
            emitCharacter(u, row->value);
        }
        return noByte;
    }
    return actOnWord(s, row);
}

// Acts on the word in wordBuffer; returns the byte to emit, or noByte.
// hasParameter: digits came after the word.
int lookupWord(RtfStreamState* s, bool hasParameter) {
    if (s->unicode.on != 0) {
        s->unicode.hasParameter = hasParameter ? 1 : 0;
        return lookupUnicodeWord(s);
    }
    // The presence table turns most unknown words away before any search.
    return actOnWord(s, findControlWord(s->wordBuffer));
}

// Where one scanInput call is: the input block up to `last`, the next byte
// `i`, and the output with the bytes produced so far and the room.
struct Cursor {
    const std::uint8_t* in;
    std::int32_t i;
    std::int32_t last;
    std::uint8_t* out;
    std::uint32_t produced;
    std::uint32_t room;
};

// A looked-up word's byte, or what the UTF-8 reading has waiting, as far
// as the room goes.
LEXIVO_RTF_INLINE void put(RtfStreamState* s, Cursor& c, int emitted) {
    if (emitted != noByte) {
        c.out[c.produced++] = static_cast<std::uint8_t>(emitted);
    } else if (s->unicode.pendingEnd != 0) {
        flushPending(&s->unicode, c.out, &c.produced, c.room);
    }
}

// Hands the text to the window scanner while there is input and room for
// a window. Returns true when the state is to go on in ScanWord.
LEXIVO_RTF_INLINE bool takeWindows(RtfStreamState* s, Cursor& c) {
    std::int32_t at = c.i;
    std::uint32_t produced = c.produced;
    const bool toWord = scanPaths.scan(s, c.in, at, c.last, c.out, produced, c.room);
    c.i = at;
    c.produced = produced;
    return toWord;
}

// The bytes of a binary run in this block: data, whatever they are.
LEXIVO_RTF_INLINE void takeBinary(RtfStreamState* s, Cursor& c) {
    std::int32_t n = c.last - c.i + 1;
    if (n > s->binaryLeft) {
        n = s->binaryLeft;
    }
    // The UTF-8 reading passes over the data: it is not text.
    if (!s->discarding && s->unicode.on == 0) {
        if (static_cast<std::uint32_t>(n) > c.room - c.produced) {
            n = static_cast<std::int32_t>(c.room - c.produced);
        }
        std::memcpy(c.out + c.produced, c.in + c.i, static_cast<std::size_t>(n));
        c.produced += static_cast<std::uint32_t>(n);
    }
    s->binaryLeft -= n;
    if (s->binaryLeft <= 0) {
        s->byteMode = BytesPlain;
    }
    c.i += n;
}

// A run of ordinary text while discarding: passed over, sixteen bytes at a
// time while they last. The byte at c.i is ordinary.
LEXIVO_RTF_INLINE void skipText(Cursor& c) {
    std::int32_t j = c.i + 1;
    while (j + 16 <= c.last + 1) {
        const std::uint32_t n = ordinaryPrefix(c.in + j);
        j += static_cast<std::int32_t>(n);
        if (n < 16) {
            c.i = j;
            return;
        }
    }
    while (j <= c.last && textClass[c.in[j]] == TextOrdinary) {
        ++j;
    }
    c.i = j;
}

// A run of ordinary text, copied: sixteen bytes are looked at, and copied,
// at a time; the copy may run past the end of the run, but never past the
// room. The byte at c.i is ordinary, so the run holds at least that one.
LEXIVO_RTF_INLINE void copyText(Cursor& c) {
    std::int32_t end = c.last + 1;
    if (static_cast<std::uint32_t>(end - c.i) > c.room - c.produced) {
        end = c.i + static_cast<std::int32_t>(c.room - c.produced);
    }
    std::uint8_t* const base = c.out + c.produced - c.i;  // base + k receives in[k]
    std::int32_t j = c.i;
    bool stopped = false;
    while (j + 16 <= end) {
        std::memcpy(base + j, c.in + j, 16);
        const std::uint32_t n = ordinaryPrefix(c.in + j);
        j += static_cast<std::int32_t>(n);
        if (n < 16) {
            stopped = true;
            break;
        }
    }
    if (!stopped) {
        for (; j < end && textClass[c.in[j]] == TextOrdinary; ++j) {
            base[j] = c.in[j];
        }
    }
    c.produced += static_cast<std::uint32_t>(j - c.i);
    c.i = j;
}

// The run of ordinary ASCII (no stop, nothing above 127) at src, of at
// most `limit` bytes, copied to dst; returns its length. A window's worth
// of chunks is looked at and stored at a time while one fits in the limit,
// as the window scanners look at text, then sixteen bytes, then one: the
// stores may run past the end of the run, never past the limit.
LEXIVO_RTF_INLINE std::int32_t copyAscii(const std::uint8_t* src, std::uint8_t* dst,
                                         std::int32_t limit) {
    std::int32_t j = 0;
    if (limit >= 16) {
        // Runs are mostly short: the first chunk alone settles most.
        const Chunk v = load16(src);
        store16(dst, v);
        const std::uint32_t bits = asciiStopBits(v);
        if (bits != 0) {
            return static_cast<std::int32_t>(lowestBit(bits));
        }
        j = 16;
    }
    while (limit - j >= windowBytes) {
        Window bits = 0;
        for (std::int32_t k = 0; k < windowBytes; k += 16) {
            const Chunk v = load16(src + j + k);
            store16(dst + j + k, v);
            bits |= static_cast<Window>(asciiStopBits(v)) << k;
        }
        if (bits != 0) {
            return j + static_cast<std::int32_t>(lowestWindowBit(bits));
        }
        j += windowBytes;
    }
    while (limit - j >= 16) {
        const Chunk v = load16(src + j);
        store16(dst + j, v);
        const std::uint32_t bits = asciiStopBits(v);
        if (bits != 0) {
            return j + static_cast<std::int32_t>(lowestBit(bits));
        }
        j += 16;
    }
    while (j < limit && src[j] < 0x80 && textClass[src[j]] == TextOrdinary) {
        dst[j] = src[j];
        ++j;
    }
    return j;
}

// The bytes that may be taken: as far as the input and the room both go.
LEXIVO_RTF_INLINE std::int32_t takeLimit(std::int32_t input, std::uint32_t room) {
    return static_cast<std::uint32_t>(input) > room ? static_cast<std::int32_t>(room) : input;
}

// A run of ordinary text in the UTF-8 reading: ASCII copied as it is while
// no character is open or skipped, the text is not hidden and the font is
// not Symbol; any other byte decoded in the current page.
LEXIVO_RTF_INLINE void copyTextUtf8(RtfStreamState* s, Cursor& c) {
    UnicodeReading* u = &s->unicode;
    while (c.i <= c.last && c.produced < c.room) {
        const std::uint8_t b = c.in[c.i];
        if (textClass[b] != TextOrdinary) {
            return;
        }
        if (b < 0x80 && u->skipLeft == 0 && u->leadByte == 0 && u->highSurrogate == 0 &&
            u->numberPending == 0 && (u->flags & (hiddenFlag | listTextFlag)) == 0 &&
            currentPage(u) != CodePageSymbol) {
            const std::int32_t n = copyAscii(c.in + c.i, c.out + c.produced,
                                             takeLimit(c.last + 1 - c.i, c.room - c.produced));
            c.produced += static_cast<std::uint32_t>(n);
            c.i += n;
            continue;
        }
        takeCodeByte(u, b);
        ++c.i;
        flushPending(u, c.out, &c.produced, c.room);
    }
}

// A digit of a hexadecimal escape.
LEXIVO_RTF_INLINE void takeHexDigit(RtfStreamState* s, Cursor& c, std::uint8_t b) {
    s->hexValue = s->hexValue * 16u + hexDigitValue(b);
    s->hexDigitsLeft -= 1;
    if (s->hexDigitsLeft == 0) {
        if (s->discarding) {
        } else if (s->unicode.on != 0) {
            takeCodeByte(&s->unicode, static_cast<std::uint8_t>(s->hexValue & 0xFF));
            flushPending(&s->unicode, c.out, &c.produced, c.room);
        } else {
            c.out[c.produced++] = static_cast<std::uint8_t>(s->hexValue & 0xFF);
        }
        s->hexDigitsLeft = 2;
        s->hexValue = 0;
        s->byteMode = BytesPlain;
    }
    ++c.i;
}

// In the UTF-8 reading, a whole escape in view at the backslash at c.i
// (\' and two ordinary bytes, no escape in progress): its character taken
// at once, the state left as the word state would leave it. False when it
// is to go the slow way.
LEXIVO_RTF_INLINE bool takeWholeEscape(RtfStreamState* s, Cursor& c) {
    const std::int32_t i = c.i;
    if (i + 3 > c.last || c.in[i + 1] != '\'' || textClass[c.in[i + 2]] != TextOrdinary ||
        textClass[c.in[i + 3]] != TextOrdinary || s->discarding || s->byteMode != BytesPlain ||
        s->hexDigitsLeft != 2) {
        return false;
    }
    s->negative = 0;
    s->tokenLength = 0;
    s->wordBuffer[0] = '\'';
    s->wordBuffer[1] = 0;
    s->starPending = 0;
    const std::uint32_t value = hexDigitValue(c.in[i + 2]) * 16u + hexDigitValue(c.in[i + 3]);
    takeCodeByte(&s->unicode, static_cast<std::uint8_t>((s->hexValue * 256u + value) & 0xFF));
    s->hexValue = 0;
    flushPending(&s->unicode, c.out, &c.produced, c.room);
    c.i = i + 4;
    return true;
}

// The low eight bits of hexDigitValue, for the escapes of a character run.
constexpr struct HexLow {
    std::uint8_t value[256];
    constexpr HexLow() : value() {
        for (std::uint32_t c = 0; c < 256; ++c) {
            const std::uint32_t v = c <= '9' || c >= 128 ? c - 48u : (c | 32u) - 87u;
            value[c] = static_cast<std::uint8_t>(v & 0xFF);
        }
    }
} hexLow;

// The page of a character run (takeCharacterRun), or CodePageNone where
// none can go on: it needs a single-byte page other than Symbol, with
// nothing discarded, open, skipped, hidden, due or pending.
LEXIVO_RTF_INLINE CodePage runPage(RtfStreamState* s) {
    UnicodeReading* u = &s->unicode;
    if (s->discarding || s->byteMode != BytesPlain || s->hexDigitsLeft != 2 || u->skipLeft != 0 ||
        u->leadByte != 0 || u->highSurrogate != 0 || u->numberPending != 0 ||
        (u->flags & (hiddenFlag | listTextFlag)) != 0 || u->pendingEnd != 0) {
        return CodePageNone;
    }
    const CodePage page = currentPage(u);
    static_assert(CodePageSymbol > lastDoubleBytePage, "one test keeps out Symbol and pairs");
    return page >= firstDoubleBytePage ? CodePageNone : page;
}

// Where a character run is (a copy of the cursor, kept in registers while
// the run lasts), and the UTF-8 of the page's bytes.
struct CharacterRun : Cursor {
    const std::uint8_t (*utf8)[4];
};

// The character of an 8-bit byte, its UTF-8 stored four bytes at once.
LEXIVO_RTF_INLINE void putByte(CharacterRun& r, std::uint8_t b) {
    std::memcpy(r.out + r.produced, r.utf8[b], 4);
    r.produced += r.utf8[b][3];
}

// The ordinary byte at r.i and, for ASCII, the ASCII run it starts, as
// copyTextUtf8 copies it; a byte alone (a space between escaped words)
// goes at once.
LEXIVO_RTF_INLINE void takeRunText(CharacterRun& r) {
    const std::uint8_t b = r.in[r.i];
    if (b >= 0x80) {
        putByte(r, b);
        r.i += 1;
    } else if (r.i + 1 <= r.last && r.in[r.i + 1] < 0x80 &&
               textClass[r.in[r.i + 1]] == TextOrdinary) {
        const std::int32_t n = copyAscii(r.in + r.i, r.out + r.produced,
                                         takeLimit(r.last + 1 - r.i, r.room - r.produced));
        r.i += n;
        r.produced += static_cast<std::uint32_t>(n);
    } else {
        r.out[r.produced++] = b;
        r.i += 1;
    }
}

// A whole escape (\' and two ordinary bytes) at the backslash at r.i: its
// character. False when there is none.
LEXIVO_RTF_INLINE bool takeRunEscape(CharacterRun& r) {
    const std::uint8_t* const p = r.in + r.i;
    if (r.i + 3 > r.last || p[1] != '\'' || textClass[p[2]] != TextOrdinary ||
        textClass[p[3]] != TextOrdinary) {
        return false;
    }
    putByte(r, static_cast<std::uint8_t>((hexLow.value[p[2]] << 4) + hexLow.value[p[3]]));
    r.i += 4;
    return true;
}

// Bytes in view from a word's backslash for it to be passed over in a run.
constexpr std::int32_t quietWordView = 32;

// The control word at the backslash at r.i when it is one that does
// nothing in the UTF-8 reading (of one to eight letters, no isActedWord)
// and all of it is in view: its letters, the minus signs and digits of its
// parameter, and a space that ends it, passed over, as the word and
// parameter states take them. False when it is to go the slow way. Only
// the token buffers, which nothing reads in the text state, are left
// unwritten.
LEXIVO_RTF_INLINE bool skipQuietWord(CharacterRun& r) {
    const std::uint8_t* const p = r.in + r.i;
    if (r.last + 1 - r.i < quietWordView) {
        return false;
    }
    const std::uint32_t length = letterPrefix(p + 1);
    if (length == 0 || length > shortWordLetters) {
        return false;
    }
    std::uint64_t letters;
    std::memcpy(&letters, p + 1, sizeof letters);
    if (isActedWord(letters & letterMasks.keep[length])) {
        return false;
    }
    std::int32_t k = 1 + static_cast<std::int32_t>(length);
    while (k < quietWordView - 1 && p[k] == '-') {
        ++k;
    }
    while (k < quietWordView - 1 && isDigit[p[k]]) {
        ++k;
    }
    if (k == quietWordView - 1) {
        return false;
    }
    r.i += p[k] == ' ' ? k + 1 : k;
    return true;
}

// In the UTF-8 reading, a run of text at c.i in a page that runPage allows:
// ordinary bytes, whole escapes, line breaks of the source, braces, and
// the words that skipQuietWord passes over (while no \* waits), each
// character's UTF-8 (utf8Bytes) written straight to the output while there
// is room for it. A closing brace that leaves no run ends it. It leaves
// the state as the bytes taken one by one would, but for the token buffers
// of the words passed over. Returns whether it took any byte.
LEXIVO_RTF_INLINE bool takeCharacterRun(RtfStreamState* s, Cursor& c) {
    CodePage page = runPage(s);
    if (page == CodePageNone) {
        return false;
    }
    CharacterRun r{c, utf8Bytes[page]};
    bool escaped = false;
    while (r.room - r.produced >= 4 && r.i <= r.last) {
        const std::uint8_t b = r.in[r.i];
        if (b == '\\') {
            if (takeRunEscape(r)) {
                escaped = true;
            } else if ((s->starPending != 0 && !escaped) || !skipQuietWord(r)) {
                break;
            }
        } else if (textClass[b] == TextOrdinary) {
            takeRunText(r);
        } else if (b == '{') {
            pushGroup(s);
            r.i += 1;
        } else if (b == '}') {
            popGroup(s);
            r.i += 1;
            if ((page = runPage(s)) == CodePageNone) {
                break;
            }
            r.utf8 = utf8Bytes[page];
        } else {
            r.i += 1;  // a line break of the source
        }
    }
    if (escaped) {
        s->negative = 0;
        s->tokenLength = 0;
        s->wordBuffer[0] = '\'';
        s->wordBuffer[1] = 0;
        s->starPending = 0;
        s->hexValue = 0;
    }
    const bool took = r.i != c.i;
    c.i = r.i;
    c.produced = r.produced;
    return took;
}

// Each state's handler takes bytes until the state changes, and returns the
// new state, or until the input or the room runs out, and returns its own.
// Before any byte is processed there must be room for one more output
// byte, since processing one byte emits at most one.

LEXIVO_RTF_INLINE std::uint32_t scanText(RtfStreamState* s, Cursor& c) {
    while (c.i <= c.last) {
        if (c.produced >= c.room) {
            break;
        }
        if (s->byteMode == BytesPlain && s->unicode.on == 0 &&
            c.last + 1 - c.i >= runsInputMargin && c.room - c.produced >= runsRoomMargin) {
            const std::int32_t from = c.i;
            if (takeWindows(s, c)) {
                return ScanWord;
            }
            if (c.i != from) {
                continue;
            }
            // A token too long for the fast way: this byte goes the slow way.
        }
        if (s->byteMode == BytesBinary) {
            takeBinary(s, c);
            continue;
        }
        const std::uint8_t b = c.in[c.i];
        switch (textClass[b]) {
        case TextLineBreak:
            ++c.i;
            continue;
        case TextBackslash:
            if (s->unicode.on != 0 && (takeCharacterRun(s, c) || takeWholeEscape(s, c))) {
                continue;
            }
            ++c.i;
            beginWord(s);
            return ScanWord;
        case TextOpen:
            pushGroup(s);
            ++c.i;
            continue;
        case TextClose:
            popGroup(s);
            ++c.i;
            continue;
        default:
            break;
        }
        if (s->byteMode != BytesPlain) {
            takeHexDigit(s, c, b);
        } else if (s->discarding) {
            skipText(c);
        } else if (s->unicode.on != 0) {
            if (!takeCharacterRun(s, c)) {
                copyTextUtf8(s, c);
            }
        } else {
            copyText(c);
        }
    }
    return ScanText;
}

// The letters of a word, cut to maxTokenLength.
LEXIVO_RTF_INLINE void takeLetters(RtfStreamState* s, Cursor& c) {
    std::uint32_t length = s->tokenLength;
    char* const name = s->wordBuffer;
    if (length == 0 && c.i + 16 <= c.last + 1) {
        // The common case: a whole word of fewer than 16 letters in view.
        // Sixteen bytes are copied; the NUL that ends the word is stored
        // over the first byte after it.
        const std::uint32_t n = letterPrefix(c.in + c.i);
        if (n < 16) {
            std::memcpy(name, c.in + c.i, 16);
            s->tokenLength = n;
            c.i += static_cast<std::int32_t>(n);
            return;
        }
    }
    do {
        name[length] = static_cast<char>(c.in[c.i]);
        if (length < maxTokenLength) {
            length += 1;
        }
        ++c.i;
    } while (c.i <= c.last && isLetter[c.in[c.i]]);
    s->tokenLength = length;
}

// A control symbol: the one byte after the backslash.
LEXIVO_RTF_INLINE void takeSymbol(RtfStreamState* s, Cursor& c, std::uint8_t b) {
    s->wordBuffer[0] = static_cast<char>(b);
    s->wordBuffer[1] = 0;
    put(s, c, lookupWord(s, false));
    ++c.i;
    const std::int32_t i = c.i;
    if (s->byteMode == BytesHex && !s->discarding && s->hexDigitsLeft == 2 && c.produced < c.room &&
        i + 1 <= c.last && textClass[c.in[i]] == TextOrdinary &&
        textClass[c.in[i + 1]] == TextOrdinary) {
        // A whole escape in view: its two digits need no trip through the
        // text state.
        const std::uint32_t value = hexDigitValue(c.in[i]) * 16u + hexDigitValue(c.in[i + 1]);
        const auto byte = static_cast<std::uint8_t>((s->hexValue * 256u + value) & 0xFF);
        if (s->unicode.on != 0) {
            takeCodeByte(&s->unicode, byte);
            flushPending(&s->unicode, c.out, &c.produced, c.room);
        } else {
            c.out[c.produced++] = byte;
        }
        s->hexValue = 0;
        s->byteMode = BytesPlain;
        c.i += 2;
    }
}

LEXIVO_RTF_INLINE std::uint32_t scanWord(RtfStreamState* s, Cursor& c) {
    while (c.i <= c.last) {
        if (c.produced >= c.room) {
            break;
        }
        const std::uint8_t b = c.in[c.i];
        if (isLetter[b]) {
            takeLetters(s, c);
            continue;
        }
        if (s->tokenLength == 0) {
            takeSymbol(s, c, b);
            return ScanText;
        }
        s->wordBuffer[s->tokenLength] = 0;
        if (b == ' ' || b == '\\') {
            s->parameter = 0;
            put(s, c, lookupWord(s, false));
            ++c.i;
            if (b == ' ') {
                return ScanText;  // the space is consumed
            }
            s->wordBuffer[0] = 0;  // a new control word begins
            s->tokenLength = 0;
            continue;
        }
        // The byte begins or ends the parameter: scanned again there.
        s->digitBuffer[0] = 0;
        s->tokenLength = 0;
        return ScanParameter;
    }
    return ScanWord;
}

// The digits of a parameter, cut to maxDigits.
LEXIVO_RTF_INLINE void takeDigits(RtfStreamState* s, Cursor& c) {
    std::uint32_t length = s->tokenLength;
    char* const digits = s->digitBuffer;
    do {
        digits[length] = static_cast<char>(c.in[c.i]);
        if (length < maxDigits) {
            length += 1;
        }
        ++c.i;
    } while (c.i <= c.last && isDigit[c.in[c.i]]);
    s->tokenLength = length;
}

LEXIVO_RTF_INLINE std::uint32_t scanParameter(RtfStreamState* s, Cursor& c) {
    while (c.i <= c.last) {
        if (c.produced >= c.room) {
            break;
        }
        const std::uint8_t b = c.in[c.i];
        // In the UTF-8 reading a minus sign after digits ends the parameter
        // and is text, as in "\u8212-".
        if (b == '-' && (s->unicode.on == 0 || s->tokenLength == 0)) {
            s->negative = 1;
            ++c.i;
            continue;
        }
        if (isDigit[b]) {
            takeDigits(s, c);
            continue;
        }
        s->digitBuffer[s->tokenLength] = 0;
        s->parameter = parameterValue(s);
        put(s, c, lookupWord(s, s->tokenLength > 0));
        if (b == '\\') {
            ++c.i;
            beginWord(s);
            return ScanWord;
        }
        if (b == ' ') {
            ++c.i;  // the space is consumed
        }
        return ScanText;  // any other delimiter is text of its own
    }
    return ScanParameter;
}

}  // namespace

void initStream(RtfStreamState* s) {
    s->hexDigitsLeft = 2;
    s->lastIndex = -1;
    const bool ownAllocator = hooks.allocate == defaultAllocate && hooks.release == defaultRelease;
    s->poolUsed = ownAllocator ? 0 : groupPoolSize;
}

// The state is kept in a local while the handlers run and stored back when
// one of them stops, at the end of the block or when the output is full.
void scanInput(RtfStreamState* s, std::uint32_t room) {
    Cursor c{s->inputBlock, s->scanIndex, s->lastIndex, s->outBuffer, *s->outCount, room};
    // What the UTF-8 reading had no room for in the last call comes first.
    if (s->unicode.pendingEnd != 0 && !flushPending(&s->unicode, c.out, &c.produced, room)) {
        *s->outCount = c.produced;
        return;
    }
    std::uint32_t state = s->scanState;
    for (;;) {
        std::uint32_t next;
        switch (state) {
        case ScanWord:
            next = scanWord(s, c);
            break;
        case ScanParameter:
            next = scanParameter(s, c);
            break;
        default:
            next = scanText(s, c);
            break;
        }
        if (next == state) {
            break;
        }
        state = next;
    }
    s->scanState = state;
    s->scanIndex = c.i;
    *s->outCount = c.produced;
}

void releaseGroups(RtfStreamState* s) {
    while (s->groupTop != nullptr) {
        popGroup(s);
    }
    if (s->spareNode != nullptr) {
        hooks.release(s->spareNode);
        s->spareNode = nullptr;
    }
}

MemoryHooks& memoryHooks() { return hooks; }

bool wideScanSupported() { return scanPaths.supported(PathWide); }

bool setWideScan(bool on) { return scanPaths.turn(PathWide, on); }

bool packedScanSupported() { return scanPaths.supported(PathPacked); }

bool setPackedScan(bool on) { return scanPaths.turn(PathPacked, on); }

}  // namespace lexivo::rtf
