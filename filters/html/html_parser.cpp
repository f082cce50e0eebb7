// The HTML state machine, one handler per scanner state, and the choice of
// the visible-text scanner it hands plain text to: the widest of
// html_scan_128.cpp and html_scan_512.cpp that the processor runs, picked
// from one table when the library is loaded.
#include "filters/html/html_parser.h"

#include <cstring>

#include "filters/html/html_scan.h"
#include "filters/html/html_tables.h"
#include "filters/html/html_unicode.h"
#include "filters/html/html_words.h"
#include "filters/kit/vector_paths.h"

namespace lexivo::html {

namespace {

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

// Where copyVisibleText is in its run: the next input byte, the bytes
// copied, whether the input byte before p was above 32, and the last byte
// kept.
struct VisibleRun {
    const std::uint8_t* p;
    std::size_t n;
    std::size_t previousAbove;
    std::uint8_t lastKept;
};

// What copyVisibleWord made of eight bytes.
enum class VisibleWord { Copied, AtMarkup, Mixed };

// The eight bytes at run.p, eight or more before the end of the run. With
// no markup and no two white-space bytes in a row they go out unchanged
// (n + 8 <= p + 8 - start <= room): Copied. With markup before any
// doubled white space the bytes before it go out unchanged and the run
// ends there: AtMarkup. Else they are left to copyVisibleBytes: Mixed.
LEXIVO_HTML_INLINE VisibleWord copyVisibleWord(VisibleRun& run, std::uint8_t* to) {
    const std::uint64_t x = words::load(run.p);
    const std::uint64_t markup = words::bytesEqual(x, '<') | words::bytesEqual(x, '&');
    const std::uint64_t blank = ~words::bytesAbove32(x) & words::highBits;
    const std::uint64_t doubled = blank & ((blank << 8) | (run.previousAbove ? 0 : 0x80));
    if ((markup | doubled) == 0) {
        words::store(to + run.n, x);
        run.n += 8;
        run.p += 8;
        run.previousAbove = (blank >> 63) ^ 1;
        run.lastKept = static_cast<std::uint8_t>(x >> 56);
        return VisibleWord::Copied;
    }
    if (markup != 0 && (doubled == 0 || (markup & -markup) < (doubled & -doubled))) {
        const unsigned k = words::firstByte(markup);
        words::store(to + run.n, x);
        run.n += k;
        run.p += k;
        if (k > 0) run.lastKept = static_cast<std::uint8_t>(x >> (8 * (k - 1)));
        return VisibleWord::AtMarkup;
    }
    return VisibleWord::Mixed;
}

// The bytes from run.p up to chunkEnd, one at a time; returns true at a
// "<" or "&", where the run ends.
LEXIVO_HTML_INLINE bool copyVisibleBytes(VisibleRun& run, std::uint8_t* to,
                                         const std::uint8_t* chunkEnd) {
    while (run.p < chunkEnd) {
        const std::uint8_t c = *run.p;
        if (textStops[c]) {
            return true;
        }
        // Stored unconditionally (n < room), counted only when kept.
        to[run.n] = c;
        const std::size_t above = c > 32;
        const std::size_t keep = above | run.previousAbove;
        run.n += keep;
        run.lastKept = keep ? c : run.lastKept;
        run.previousAbove = above;
        ++run.p;
    }
    return false;
}

// Visible text up to the next "<" or "&", copied, keeping of each run of
// bytes 0..32 only its first byte, and that only after a byte above 32.
// Returns where it stopped; atMarkup tells whether a "<" or "&" is there.
const std::uint8_t* copyVisibleText(HtmlStreamState& state, OutputArea& out, const std::uint8_t* p,
                                    const std::uint8_t* end, bool& atMarkup) {
    // At most one output byte per input byte, so the run is bounded by the
    // room left.
    const std::size_t available = static_cast<std::size_t>(end - p);
    const std::size_t room = out.size - out.produced;
    const std::uint8_t* const stop = p + (available < room ? available : room);
    std::uint8_t* const to = out.bytes + out.produced;
    // A byte at or below 32 is kept exactly when the input byte before it
    // was above 32 (that byte was kept, so it was the last one emitted);
    // at the start of the run the last emitted byte decides.
    VisibleRun run{p, 0, state.lastEmitted > 32, state.lastEmitted};
    while (!atMarkup) {
        const std::uint8_t* chunkEnd = stop;
        if (stop - run.p >= 8) {
            const VisibleWord word = copyVisibleWord(run, to);
            if (word == VisibleWord::Copied) {
                continue;
            }
            if (word == VisibleWord::AtMarkup) {
                atMarkup = true;
                break;
            }
            chunkEnd = run.p + 8;
        } else if (run.p == stop) {
            break;
        }
        atMarkup = copyVisibleBytes(run, to, chunkEnd);
    }
    out.produced += static_cast<std::uint32_t>(run.n);
    state.lastEmitted = run.lastKept;
    return run.p;
}

// Hidden text: only the next "<" or "&" matters. Returns where it is, or end.
const std::uint8_t* skipHiddenText(const std::uint8_t* p, const std::uint8_t* end) {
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
    return p;
}

const std::uint8_t* scanText(HtmlStreamState& state, OutputArea& out, const std::uint8_t* p,
                             const std::uint8_t* end) {
    if (state.visible && state.outsideScript) {
        bool atMarkup = false;
        p = copyVisibleText(state, out, p, end, atMarkup);
        if (!atMarkup) {
            return p;
        }
    } else {
        p = skipHiddenText(p, end);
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
            if (state.page != nullptr) {
                // The UTF-8 reading: only a ";" is part of the reference;
                // any other byte is read again as text.
                unicode::endReference(state, out, c == ';');
                return c == ';' ? p : p - 1;
            }
            finishEntity(state, out);
            return p;
        case EntityLess:
            state.scanState = AfterLess;
            if (state.page != nullptr) {
                unicode::endReference(state, out, false);
                return p;
            }
            finishEntity(state, out);
            return p;
        default:  // "&": the unfinished name is dropped and a new one starts
            if (state.page != nullptr) {
                // The UTF-8 reading ends the name before it instead.
                unicode::endReference(state, out, false);
                name[0] = 0;
                return p;
            }
            name[0] = 0;
            finishEntity(state, out);
            return p;
        }
    }
    return p;
}

// The visible-text scanners, widest first, each with whether this
// processor runs it, read once when the library is loaded. The 16-byte one
// also takes what a wider one leaves.
enum VisiblePathIndex : std::size_t { PathWide, PathNarrow, visiblePathCount };

const kit::CpuFeatures cpu = kit::readCpuFeatures();

kit::VectorPaths<ScanVisible, visiblePathCount> visiblePaths({
#if defined(__x86_64__) || defined(__i386__)
    {scanVisible512, cpu.avx512f && cpu.avx512bw && cpu.avx512vl && cpu.avx512vbmi2 && cpu.bmi &&
                         cpu.bmi2 && cpu.popcnt},
#else
    {nullptr, false},
#endif
        {scanVisible128, true},
});

// Each state's handler below takes what it can of the input from p on and
// returns where it stopped; the state it leaves is in state.scanState.

// Visible text and plain tags, the bulk of most pages, go the fast way;
// what that leaves is one run of text and at most one tag taken here, then
// back to scanInput.
const std::uint8_t* takeText(HtmlStreamState& state, OutputArea& out, const std::uint8_t* p,
                             const std::uint8_t* end) {
    // The visible-text scanners settle tags by the code-page reading's
    // rules; the UTF-8 reading has a scanner of its own.
    if (state.visible && state.outsideScript) {
        if (state.page != nullptr) {
            p = scanVisible128Utf8(state, out, p, end);
        } else {
            const ScanVisible scan = visiblePaths.scan;
            p = scan(state, out, p, end);
            if (scan != scanVisible128 && state.scanState == InText && state.visible &&
                state.outsideScript) {
                // What the wider scanner leaves of visible text.
                p = scanVisible128(state, out, p, end);
            }
        }
        if (state.scanState != InText || p == end || out.produced >= out.size) {
            return p;
        }
    }
    p = scanText(state, out, p, end);
    if (state.scanState != AfterLess || p == end || *p == '!' || *p == '>') {
        return p;
    }
    state.tagText[0] = 1;
    state.tagText[1] = upperCaseMap[*p++];
    state.scanState = InTag;
    return scanTag(state, out, p, end);
}

// A tag's text begins with `prefix`, as the bytes after "<" were, and c.
template <std::size_t N>
void beginTagText(HtmlStreamState& state, const char (&prefix)[N], std::uint8_t c) {
    std::memcpy(state.tagText + 1, prefix, N - 1);
    state.tagText[N] = upperCaseMap[c];
    state.tagText[0] = static_cast<std::uint8_t>(N);
    state.scanState = InTag;
}

void afterLess(HtmlStreamState& state, std::uint8_t c) {
    if (c == '!') {
        state.scanState = AfterBang;
    } else if (c == '>') {
        state.scanState = InText;  // "<>" is nothing
    } else {
        beginTagText(state, "", c);
    }
}

void afterBang(HtmlStreamState& state, std::uint8_t c) {
    if (c == '-') {
        state.scanState = AfterBangDash;
    } else if (c == '>') {
        state.scanState = InText;
    } else {
        beginTagText(state, "!", c);
    }
}

void afterBangDash(HtmlStreamState& state, std::uint8_t c) {
    if (c == '-') {
        state.scanState = InComment;
    } else if (c == '>') {
        state.scanState = InText;
    } else {
        beginTagText(state, "!-", c);
    }
}

const std::uint8_t* scanComment(HtmlStreamState& state, const std::uint8_t* p,
                                const std::uint8_t* end) {
    p = chunks::find(p, end, '-');
    if (p != end) {
        ++p;
        state.scanState = CommentDash;
    }
    return p;
}

// Inside a comment, after two or more "-".
void afterCommentDashes(HtmlStreamState& state, std::uint8_t c) {
    if (c == '>') {
        state.scanState = InText;
    } else if (c != '-') {
        state.scanState = InComment;
    }
}

int hexDigit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool wideScanSupported() { return visiblePaths.supported(PathWide); }

// The wide scanner counts as on only where the processor has it.
bool setWideScan(bool on) {
    const bool was = visiblePaths.on(PathWide) && visiblePaths.supported(PathWide);
    visiblePaths.turn(PathWide, on);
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
    state.page = nullptr;
    state.heldIndex = 0;
    state.heldLength = 0;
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

    // Of the document head only the title is shown, except in the UTF-8
    // reading, which leaves it out as browsers do (they show it only as the
    // window's name).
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
            state.visible = state.page == nullptr;
        } else if (textEquals(tag, "/TITLE")) {
            state.visible = 0;
            if (state.page == nullptr) emit(state, out, 13);
            return;
        }
    }

    // A block tag always breaks the line; any other tag separates words.
    if (state.visible && state.outsideScript) {
        if (state.page != nullptr) {
            unicode::tagSeparator(state, out);
        } else if (isBreakTag(tag)) {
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

const std::uint8_t* scanBytes(HtmlStreamState& state, OutputArea& out, const std::uint8_t* p,
                              const std::uint8_t* const end) {
    while (p < end && out.produced < out.size) {
        switch (state.scanState) {
        case InText:
            p = takeText(state, out, p, end);
            break;
        case AfterLess:
            afterLess(state, *p++);
            break;
        case AfterBang:
            afterBang(state, *p++);
            break;
        case AfterBangDash:
            afterBangDash(state, *p++);
            break;
        case InTag:
            p = scanTag(state, out, p, end);
            break;
        case InEntity:
            p = scanEntity(state, out, p, end);
            break;
        case InComment:
            p = scanComment(state, p, end);
            break;
        case CommentDash:
            state.scanState = *p++ == '-' ? CommentDashDash : InComment;
            break;
        case CommentDashDash:
            afterCommentDashes(state, *p++);
            break;
        default:  // not a state of this scanner; start over in text
            state.scanState = InText;
            break;
        }
    }
    return p;
}

void scanInput(HtmlStreamState& state, OutputArea& out) {
    const std::uint8_t* const block = state.inputBlock;
    const std::uint8_t* const p =
        scanBytes(state, out, block + state.scanIndex, block + (state.lastIndex + 1));
    state.scanIndex = static_cast<std::int32_t>(p - block);
}

}  // namespace lexivo::html
