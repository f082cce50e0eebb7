#include "filters/html/html_unicode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "filters/html/html_parser.h"
#include "filters/html/html_tables.h"
#include "filters/kit/block_pump.h"
#include "filters/kit/vector_paths.h"

namespace lexivo::html::unicode {

namespace {

bool isSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
std::uint8_t lower(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
bool isLetter(std::uint8_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// A bounded text that keeps its first Room bytes, in lower case.
template <std::size_t Room>
struct ShortText {
    std::uint8_t bytes[Room];
    std::size_t size = 0;
    void clear() { size = 0; }
    void add(std::uint8_t c) {
        if (size < Room) bytes[size++] = lower(c);
    }
    template <std::size_t N>
    bool is(const char (&word)[N]) const {
        return size == N - 1 && std::memcmp(bytes, word, N - 1) == 0;
    }
};

// The bytes before the prescan limit, read as the HTML standard's prescan
// reads them for <meta>; every read is bounded.
class Prescan {
  public:
    Prescan(const std::uint8_t* bytes, std::size_t size) : bytes(bytes), size(size) {}
    bool run(Charset* charset);

  private:
    using Name = ShortText<16>;
    using Value = ShortText<256>;

    bool atEnd() const { return pos >= size; }
    std::uint8_t peek(std::size_t ahead = 0) const {
        return pos + ahead < size ? bytes[pos + ahead] : 0;
    }
    bool startsWith(const char* text) const {
        const std::size_t n = std::strlen(text);
        if (size - pos < n) return false;
        for (std::size_t i = 0; i < n; ++i) {
            if (lower(bytes[pos + i]) != static_cast<std::uint8_t>(text[i])) return false;
        }
        return true;
    }
    void skipSpaces() {
        while (!atEnd() && isSpace(bytes[pos])) ++pos;
    }
    bool attribute(Name* name, Value* value);
    bool meta(Charset* charset);

    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t pos = 0;
    bool ended = false;  // a tag ran past the bytes
};

// One attribute, name and value in lower case; false at the tag's end (pos
// then stands after its ">") or at the end of the bytes.
bool Prescan::attribute(Name* name, Value* value) {
    name->clear();
    value->clear();
    while (!atEnd() && (isSpace(bytes[pos]) || bytes[pos] == '/')) ++pos;
    if (atEnd()) {
        ended = true;
        return false;
    }
    if (bytes[pos] == '>') {
        ++pos;
        return false;
    }
    // The name runs to "=" (not as its first byte), a space, "/" or ">".
    while (true) {
        if (atEnd()) {
            ended = true;
            return false;
        }
        const std::uint8_t c = bytes[pos];
        if (c == '=' && name->size > 0) break;
        if (c == '/' || c == '>') return true;  // no value
        if (isSpace(c)) {
            skipSpaces();
            if (peek() != '=') {
                if (atEnd()) ended = true;
                return !ended;  // no value
            }
            break;
        }
        name->add(c);
        ++pos;
    }
    ++pos;  // the "="
    skipSpaces();
    if (atEnd()) {
        ended = true;
        return false;
    }
    const std::uint8_t quote = bytes[pos];
    if (quote == '"' || quote == '\'') {
        ++pos;
        while (!atEnd() && bytes[pos] != quote) value->add(bytes[pos++]);
        if (atEnd()) {
            ended = true;
            return false;
        }
        ++pos;
        return true;
    }
    while (!atEnd() && !isSpace(bytes[pos]) && bytes[pos] != '>') value->add(bytes[pos++]);
    return true;
}

// The label in a Content-Type value: after "charset", blanks, "=" and
// blanks, quoted or up to a blank or ";". False when there is none.
bool contentCharset(const std::uint8_t* text, std::size_t size, const std::uint8_t** label,
                    std::size_t* length) {
    std::size_t at = 0;
    while (at + 7 <= size) {
        if (std::memcmp(text + at, "charset", 7) != 0) {
            ++at;
            continue;
        }
        at += 7;
        std::size_t p = at;
        while (p < size && isSpace(text[p])) ++p;
        if (p >= size || text[p] != '=') continue;
        ++p;
        while (p < size && isSpace(text[p])) ++p;
        if (p >= size) return false;
        if (text[p] == '"' || text[p] == '\'') {
            const std::uint8_t quote = text[p];
            std::size_t close = p + 1;
            while (close < size && text[close] != quote) ++close;
            if (close >= size) return false;
            *label = text + p + 1;
            *length = close - p - 1;
            return true;
        }
        std::size_t end = p;
        while (end < size && text[end] != ';' && !isSpace(text[end])) ++end;
        *label = text + p;
        *length = end - p;
        return true;
    }
    return false;
}

// A whole <meta ...> from after its name: true with the set it names.
bool Prescan::meta(Charset* charset) {
    bool gotPragma = false;
    enum { Unset, NeedsPragma, NoPragma } need = Unset;
    bool seenHttpEquiv = false, seenContent = false, seenCharset = false;
    Value label;
    Name name;
    Value value;
    while (attribute(&name, &value)) {
        if (name.is("http-equiv") && !seenHttpEquiv) {
            seenHttpEquiv = true;
            gotPragma = value.is("content-type");
        } else if (name.is("content") && !seenContent) {
            seenContent = true;
            const std::uint8_t* found;
            std::size_t length;
            if (label.size == 0 && contentCharset(value.bytes, value.size, &found, &length) &&
                length > 0) {
                std::memcpy(label.bytes, found, length);
                label.size = length;
                need = NeedsPragma;
            }
        } else if (name.is("charset") && !seenCharset) {
            seenCharset = true;
            label = value;
            need = NoPragma;
        }
    }
    if (ended || need == Unset || (need == NeedsPragma && !gotPragma)) return false;
    return charsetForLabel(label.bytes, label.size, charset);
}

bool Prescan::run(Charset* charset) {
    while (!atEnd() && !ended) {
        if (bytes[pos] != '<') {
            ++pos;
            continue;
        }
        if (startsWith("<!--")) {
            // To the first "-->" after the opening "<!-".
            std::size_t p = pos + 2;
            while (p + 2 < size && !(bytes[p] == '-' && bytes[p + 1] == '-' && bytes[p + 2] == '>'))
                ++p;
            if (p + 2 >= size) return false;
            pos = p + 3;
        } else if (startsWith("<meta") && (isSpace(peek(5)) || peek(5) == '/')) {
            pos += 6;
            if (meta(charset)) return true;
        } else if (isLetter(peek(1)) || (peek(1) == '/' && isLetter(peek(2)))) {
            pos += peek(1) == '/' ? 2 : 1;
            while (!atEnd() && !isSpace(bytes[pos]) && bytes[pos] != '>') ++pos;
            Name name;
            Value value;
            while (attribute(&name, &value)) {}
        } else if (peek(1) == '!' || peek(1) == '/' || peek(1) == '?') {
            while (!atEnd() && bytes[pos] != '>') ++pos;
            if (atEnd()) return false;
            ++pos;
        } else {
            ++pos;
        }
    }
    return false;
}

// Names of a few bytes (the longest is 31), compared in place: a call to
// memcmp for each step of the search costs more than the comparison.
int compareName(const char* a, std::size_t aSize, const std::uint8_t* b, std::size_t bSize) {
    const std::size_t n = aSize < bSize ? aSize : bSize;
    for (std::size_t i = 0; i < n; ++i) {
        const int c = static_cast<std::uint8_t>(a[i]) - b[i];
        if (c != 0) return c;
    }
    return aSize < bSize ? -1 : aSize > bSize ? 1 : 0;
}

// Hexadecimal digits after "x", decimal digits otherwise, up to the end of
// the text; a value past U+10FFFF stays past it. False when a byte is no
// digit or there is none.
bool readReference(const std::uint8_t* text, std::size_t size, std::uint32_t* value) {
    std::size_t i = 0;
    std::uint32_t base = 10;
    if (size > 0 && (text[0] == 'x' || text[0] == 'X')) {
        base = 16;
        i = 1;
    }
    if (i == size) return false;
    std::uint32_t v = 0;
    for (; i < size; ++i) {
        const std::uint8_t c = text[i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            digit = (c | 0x20) - 'a' + 10;
        else
            return false;
        v = v > 0x110000 ? v : v * base + digit;
    }
    *value = v;
    return true;
}

// "nbsp" gives a plain space, as in the code-page text.
std::size_t writeEntity(const EntityEntry& e, std::uint8_t* out) {
    if (e.first == 0xA0 && e.second == 0) {
        out[0] = ' ';
        return 1;
    }
    std::size_t n = encodeUtf8(e.first, out);
    if (e.second != 0) n += encodeUtf8(e.second, out + n);
    return n;
}

// The length of the whole UTF-8 characters that begin a valid UTF-8 text
// which may be cut off inside its last character.
std::size_t wholeCharacters(const std::uint8_t* text, std::size_t length) {
    std::size_t back = 0;
    while (back < length && back < 3 && (text[length - 1 - back] & 0xC0) == 0x80) ++back;
    if (back == length) return length - back;
    const std::uint8_t lead = text[length - 1 - back];
    const std::size_t need = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return need > back + 1 ? length - 1 - back : length;
}

// Whether bytes hold a character above U+007F and are well-formed UTF-8,
// the last character allowed to be cut off when more bytes follow. A
// U+FFFD that the bytes spell out counts as ill-formed too: a page that has
// one is rarely UTF-8 by chance.
bool looksLikeUtf8(const std::uint8_t* bytes, std::size_t size, bool more) {
    PageDecoder d;
    startDecoder(d, Utf8);
    std::uint8_t out[StreamBlockSize / 16];
    const std::uint8_t* p = bytes;
    const std::uint8_t* const end = bytes + size;
    bool wide = false;
    while (p < end) {
        const std::size_t n = decode(d, &p, end, out, sizeof out);
        for (std::size_t i = 0; i + 2 < n; ++i) {
            if (out[i] == 0xEF && out[i + 1] == 0xBF && out[i + 2] == 0xBD) return false;
        }
        for (std::size_t i = 0; i < n && !wide; ++i) wide = out[i] >= 0x80;
    }
    return wide && (d.needed == 0 || more);
}

}  // namespace

bool charsetForLabel(const std::uint8_t* label, std::size_t size, Charset* charset) {
    while (size > 0 && isSpace(label[0])) {
        ++label;
        --size;
    }
    while (size > 0 && isSpace(label[size - 1])) --size;
    std::uint8_t folded[32];
    if (size == 0 || size > sizeof folded) return false;
    for (std::size_t i = 0; i < size; ++i) folded[i] = lower(label[i]);
    std::size_t lo = 0, hi = charsetLabelCount;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const char* row = charsetLabels[mid].label;
        const int c = compareName(row, std::strlen(row), folded, size);
        if (c == 0) {
            *charset = charsetLabels[mid].charset;
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

PageCharset sniffCharset(const std::uint8_t* head, std::size_t size) {
    if (size >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) return {Utf8, 3};
    if (size >= 2 && head[0] == 0xFF && head[1] == 0xFE) return {Utf16Le, 2};
    if (size >= 2 && head[0] == 0xFE && head[1] == 0xFF) return {Utf16Be, 2};
    const std::size_t held = size < prescanSize ? size : prescanSize;
    Charset found = Windows1252;
    if (!Prescan(head, held).run(&found) && looksLikeUtf8(head, held, held == prescanSize)) {
        found = Utf8;
    }
    return {found, 0};
}

std::size_t encodeUtf8(std::uint32_t c, std::uint8_t* out) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out[0] = static_cast<std::uint8_t>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
        out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
        out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
    out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 4;
}

std::uint32_t referencedCodePoint(std::uint32_t value) {
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0xFFFD;
    if (value >= 0x80 && value <= 0x9F) {
        const std::uint16_t windows = singleByteSets[Windows1252][value - 0x80];
        // The five bytes Windows-1252 leaves undefined keep their own value.
        return windows == 0xFFFD ? value : windows;
    }
    return value;
}

const EntityEntry* findEntity(const std::uint8_t* name, std::size_t size) {
    if (size == 0 || size > longestEntityName) return nullptr;
    std::size_t lo = 0, hi = entityCount;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const EntityEntry& e = entities[mid];
        const int c = compareName(entityNames + e.nameOffset, e.nameLength, name, size);
        if (c == 0) return &e;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

std::size_t referenceText(const std::uint8_t* name, bool semicolon, std::uint8_t* out) {
    const std::size_t size = name[0];
    const std::uint8_t* const text = name + 1;
    std::size_t n = 0;
    // Text kept as written: whole characters only, as a name cut at 255
    // bytes may end inside one.
    auto keep = [&](const std::uint8_t* from, std::size_t length) {
        length = wholeCharacters(from, length);
        std::memcpy(out + n, from, length);
        n += length;
        if (semicolon) out[n++] = ';';
    };
    if (size > 0 && text[0] == '#') {
        std::uint32_t value;
        if (readReference(text + 1, size - 1, &value) ||
            readNumber(text + 1, static_cast<std::uint32_t>(size - 1), &value)) {
            return encodeUtf8(referencedCodePoint(value), out);
        }
    } else if (const EntityEntry* e = findEntity(text, size)) {
        return writeEntity(*e, out);
    } else {
        // The longest prefix that may stand without ";", then the rest.
        for (std::size_t k = size < longestEntityName ? size : longestEntityName; k >= 2; --k) {
            const EntityEntry* prefix = findEntity(text, k);
            if (prefix == nullptr || !prefix->withoutSemicolon) continue;
            n = writeEntity(*prefix, out);
            keep(text + k, size - k);
            return n;
        }
    }
    out[n++] = '&';
    keep(text, size);
    return n;
}

void startDecoder(PageDecoder& decoder, Charset charset) {
    std::memset(&decoder, 0, sizeof decoder);
    decoder.charset = charset;
    if (charset < singleByteSetCount) {
        for (std::size_t c = 0; c < 256; ++c) {
            const std::uint32_t codePoint = c < 0x80 ? c : singleByteSets[charset][c - 0x80];
            decoder.byteLength[c] =
                static_cast<std::uint8_t>(encodeUtf8(codePoint, decoder.byteUtf8[c]));
        }
    }
}

namespace {

constexpr std::uint8_t replacement[3] = {0xEF, 0xBF, 0xBD};

std::size_t putReplacement(std::uint8_t* out) {
    std::memcpy(out, replacement, 3);
    return 3;
}

// The length of the well-formed UTF-8 character of two to four bytes that
// begins at p and ends before end; 0 when there is none.
std::size_t wellFormedAt(const std::uint8_t* p, const std::uint8_t* end) {
    const std::uint8_t c = p[0];
    const std::size_t available = static_cast<std::size_t>(end - p);
    auto follows = [](std::uint8_t b) { return (b & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return available >= 2 && follows(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (available < 3 || !follows(p[2])) return 0;
        const std::uint8_t lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return p[1] >= lo && p[1] <= hi ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (available < 4 || !follows(p[2]) || !follows(p[3])) return 0;
        const std::uint8_t lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= lo && p[1] <= hi ? 4 : 0;
    }
    return 0;
}

// The wide check of well-formed UTF-8 where the processor has it, else one
// that takes nothing; read once when the library is loaded.
std::size_t noWideRun(const std::uint8_t*, std::size_t run, std::size_t) { return run; }

enum Utf8RunIndex : std::size_t { RunWide, RunNone, utf8RunCount };

const kit::CpuFeatures cpu = kit::readCpuFeatures();

kit::VectorPaths<Utf8Run, utf8RunCount> utf8Runs({
#if defined(__x86_64__) || defined(__i386__)
    {scanWellFormed256, cpu.avx2},
#else
    {nullptr, false},
#endif
        {noWideRun, true},
});

// The length of the run of whole well-formed UTF-8 characters at p, at most
// limit bytes: 32 bytes at a time by the wide check where it can, else
// ASCII sixteen and eight bytes at a time and the two-byte form (most
// letters of the alphabets after Latin) in place. After the wide check
// stops short (at an ill-formed byte, or near the end), the next bytes go
// this way before it is tried again.
std::size_t wellFormedRun(const std::uint8_t* p, std::size_t limit) {
    constexpr std::uint64_t high = 0x8080808080808080ull;
    const Utf8Run wide = utf8Runs.scan;
    std::size_t run = 0;
    std::size_t narrowUntil = 3;  // the wide check reads the three bytes before it
    while (run < limit) {
        if (run >= narrowUntil && limit - run >= 64) {
            const std::size_t to = wide(p, run, limit);
            narrowUntil = to + 64;
            if (to > run) {
                run = to;
                continue;
            }
        }
        const std::uint8_t c = p[run];
        if (c < 0x80) {
            std::uint64_t a, b;
            if (limit - run >= 16) {
                std::memcpy(&a, p + run, 8);
                std::memcpy(&b, p + run + 8, 8);
                if (((a | b) & high) == 0) {
                    run += 16;
                    continue;
                }
                if ((a & high) == 0) {
                    run += 8;
                    continue;
                }
            }
            ++run;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            if (limit - run < 2 || (p[run + 1] & 0xC0) != 0x80) break;
            run += 2;
            continue;
        }
        const std::size_t length = wellFormedAt(p + run, p + limit);
        if (length == 0) break;
        run += length;
    }
    return run;
}

std::size_t decodeUtf8(PageDecoder& d, const std::uint8_t** in, const std::uint8_t* end,
                       std::uint8_t* out, std::size_t room) {
    const std::uint8_t* p = *in;
    std::size_t n = 0;
    while (p < end && room - n >= decodeRoom) {
        const std::uint8_t c = *p;
        if (d.needed == 0) {
            // A run of whole well-formed characters goes as it is, as far
            // as the room allows.
            const std::size_t most = room - n;
            const std::size_t available = static_cast<std::size_t>(end - p);
            const std::size_t limit = most < available ? most : available;
            const std::size_t run = wellFormedRun(p, limit);
            if (run != 0) {
                std::memcpy(out + n, p, run);
                n += run;
                p += run;
                continue;
            }
            d.lower = 0x80;
            d.upper = 0xBF;
            if (c >= 0xC2 && c <= 0xDF) {
                d.needed = 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                if (c == 0xE0) d.lower = 0xA0;
                if (c == 0xED) d.upper = 0x9F;
                d.needed = 2;
            } else if (c >= 0xF0 && c <= 0xF4) {
                if (c == 0xF0) d.lower = 0x90;
                if (c == 0xF4) d.upper = 0x8F;
                d.needed = 3;
            } else {
                n += putReplacement(out + n);
                ++p;
                continue;
            }
            d.sequence[0] = c;
            d.held = 1;
            ++p;
            continue;
        }
        if (c < d.lower || c > d.upper) {
            // The sequence so far is one ill-formed part; this byte starts afresh.
            d.needed = 0;
            d.held = 0;
            n += putReplacement(out + n);
            continue;
        }
        d.lower = 0x80;
        d.upper = 0xBF;
        d.sequence[d.held++] = c;
        ++p;
        if (--d.needed == 0) {
            std::memcpy(out + n, d.sequence, d.held);
            n += d.held;
            d.held = 0;
        }
    }
    *in = p;
    return n;
}

std::size_t decodeUtf16(PageDecoder& d, const std::uint8_t** in, const std::uint8_t* end,
                        std::uint8_t* out, std::size_t room) {
    const bool little = d.charset == Utf16Le;
    const std::uint8_t* p = *in;
    std::size_t n = 0;
    while (p < end && room - n >= decodeRoom) {
        if (d.held == 0) {
            d.oddByte = *p++;
            d.held = 1;
            continue;
        }
        const std::uint16_t unit = little ? static_cast<std::uint16_t>(d.oddByte | (*p << 8))
                                          : static_cast<std::uint16_t>((d.oddByte << 8) | *p);
        ++p;
        d.held = 0;
        if (d.surrogate != 0) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                const std::uint32_t c =
                    0x10000 + ((static_cast<std::uint32_t>(d.surrogate) - 0xD800) << 10) +
                    (unit - 0xDC00);
                d.surrogate = 0;
                n += encodeUtf8(c, out + n);
                continue;
            }
            d.surrogate = 0;
            n += putReplacement(out + n);
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            d.surrogate = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            n += putReplacement(out + n);
        } else {
            n += encodeUtf8(unit, out + n);
        }
    }
    *in = p;
    return n;
}

// Each byte's UTF-8 form from the decoder's table, stored as four bytes (the
// room allows it) and counted as long as it is, with no branch on the byte;
// eight ASCII bytes at a time where they come.
std::size_t decodeSingleByte(PageDecoder& d, const std::uint8_t** in, const std::uint8_t* end,
                             std::uint8_t* out, std::size_t room) {
    const std::uint8_t* p = *in;
    std::size_t n = 0;
    auto put = [&d, out, &n](std::uint8_t c) {
        std::memcpy(out + n, d.byteUtf8[c], 4);
        n += d.byteLength[c];
    };
    // Eight bytes give at most 24, and the last is stored as four.
    while (end - p >= 8 && room - n >= 32) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if ((word & 0x8080808080808080ull) != 0) {
            for (int k = 0; k < 8; ++k) put(p[k]);
            p += 8;
            continue;
        }
        // A run of ASCII words, copied at once.
        const std::size_t most = std::min<std::size_t>(end - p, room - n - 24) & ~std::size_t{7};
        std::size_t run = 8;
        while (run < most) {
            std::memcpy(&word, p + run, sizeof word);
            if ((word & 0x8080808080808080ull) != 0) break;
            run += 8;
        }
        std::memcpy(out + n, p, run);
        n += run;
        p += run;
    }
    while (p < end && room - n >= decodeRoom) put(*p++);
    *in = p;
    return n;
}

std::uint32_t gb18030FourBytes(std::uint32_t pointer) {
    if (pointer >= 189000 && pointer < 189000 + 0x100000) return 0x10000 + (pointer - 189000);
    if (pointer >= gb18030BmpPointers) return 0xFFFD;
    std::size_t lo = 0, hi = gb18030RangeCount;  // the last run that starts at or before it
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (gb18030Ranges[mid].pointer <= pointer)
            lo = mid;
        else
            hi = mid;
    }
    const Gb18030Range& run = gb18030Ranges[lo];
    return run.codePoint == 0 ? 0xFFFD : run.codePoint + (pointer - run.pointer);
}

// The East Asian sets: a lead byte and a trail byte, EUC-JP's 0x8F and two
// bytes, GB18030's four bytes. A sequence that breaks off gives U+FFFD, and
// the byte that broke it is read afresh when it is ASCII.
std::size_t decodeDoubleByte(PageDecoder& d, const std::uint8_t** in, const std::uint8_t* end,
                             std::uint8_t* out, std::size_t room) {
    const std::size_t set = d.charset - singleByteSetCount;
    const std::uint16_t* singles = doubleByteSingles[set];
    const std::uint16_t* pairs = doubleBytePairs[set];
    const bool eucJp = d.charset == EucJp;
    const bool gb18030 = d.charset == Gb18030;
    const std::uint8_t* p = *in;
    std::size_t n = 0;
    while (p < end && room - n >= decodeRoom) {
        const std::uint8_t c = *p;
        std::uint32_t character = 0;  // 0: nothing to write yet
        bool broken = false;
        if (d.held == 0) {
            ++p;
            if (c < 0x80) {
                out[n++] = c;
                continue;
            }
            character = singles[c - 0x80];
            if (character == 0) {
                d.sequence[0] = c;
                d.held = 1;
                continue;
            }
        } else if (d.held == 1) {
            const std::uint8_t lead = d.sequence[0];
            if ((gb18030 && c >= 0x30 && c <= 0x39) || (eucJp && lead == 0x8F && c >= 0xA1 && c <= 0xFE)) {
                d.sequence[1] = c;
                d.held = 2;
                ++p;
                continue;
            }
            if (!(eucJp && lead == 0x8F) && c >= pairTrailFirst && c <= pairTrailLast)
                character = pairs[(lead - pairLeadFirst) * pairTrailCount + (c - pairTrailFirst)];
            broken = character == 0;
        } else if (eucJp) {
            if (c >= 0xA1 && c <= 0xFE) character = jis0212[(d.sequence[1] - 0xA1) * 94 + (c - 0xA1)];
            broken = character == 0;
        } else if (d.held == 2) {
            if (c >= 0x81 && c <= 0xFE) {
                d.sequence[2] = c;
                d.held = 3;
                ++p;
                continue;
            }
            broken = true;
        } else {
            if (c >= 0x30 && c <= 0x39) {
                const std::uint32_t pointer =
                    (((d.sequence[0] - 0x81u) * 10 + (d.sequence[1] - 0x30u)) * 126 +
                     (d.sequence[2] - 0x81u)) *
                        10 +
                    (c - 0x30u);
                character = gb18030FourBytes(pointer);
            }
            broken = character == 0;
        }
        if (d.held != 0) {
            d.held = 0;
            if (broken) {
                character = 0xFFFD;
                if (c >= 0x80) ++p;  // an ASCII byte is read again
            } else {
                ++p;
            }
        }
        n += encodeUtf8(character, out + n);
    }
    *in = p;
    return n;
}

// A set without a table: each run of bytes 0x80..0xFF gives one U+FFFD.
std::size_t decodeUndecoded(PageDecoder& d, const std::uint8_t** in, const std::uint8_t* end,
                            std::uint8_t* out, std::size_t room) {
    const std::uint8_t* p = *in;
    std::size_t n = 0;
    while (p < end && room - n >= decodeRoom) {
        const std::uint8_t c = *p++;
        if (c < 0x80) {
            out[n++] = c;
            d.held = 0;
        } else if (d.held == 0) {
            n += putReplacement(out + n);
            d.held = 1;
        }
    }
    *in = p;
    return n;
}

}  // namespace

bool wideDecodeSupported() { return utf8Runs.supported(RunWide); }

bool setWideDecode(bool on) {
    const bool was = utf8Runs.on(RunWide) && utf8Runs.supported(RunWide);
    utf8Runs.turn(RunWide, on);
    return was;
}

std::size_t decode(PageDecoder& decoder, const std::uint8_t** in, const std::uint8_t* end,
                   std::uint8_t* out, std::size_t room) {
    switch (decoder.charset) {
    case Utf8:
        return decodeUtf8(decoder, in, end, out, room);
    case Utf16Le:
    case Utf16Be:
        return decodeUtf16(decoder, in, end, out, room);
    case Undecoded:
        return decodeUndecoded(decoder, in, end, out, room);
    case ShiftJis:
    case EucJp:
    case Gb18030:
    case Big5:
    case EucKr:
        return decodeDoubleByte(decoder, in, end, out, room);
    default:
        return decodeSingleByte(decoder, in, end, out, room);
    }
}

std::size_t finishDecoder(PageDecoder& decoder, std::uint8_t* out) {
    bool open = false;
    switch (decoder.charset) {
    case Utf8:
        open = decoder.needed != 0;
        break;
    case Utf16Le:
    case Utf16Be:
        open = decoder.held != 0 || decoder.surrogate != 0;
        break;
    case Undecoded:
        break;
    default:
        open = decoder.held != 0;
        break;
    }
    decoder.held = 0;
    decoder.needed = 0;
    decoder.surrogate = 0;
    return open ? putReplacement(out) : 0;
}

void writeHeld(HtmlStreamState& state, OutputArea& out) {
    const std::uint32_t room = out.size - out.produced;
    const std::uint32_t left = state.heldLength - state.heldIndex;
    const std::uint32_t n = left < room ? left : room;
    std::memcpy(out.bytes + out.produced, state.held + state.heldIndex, n);
    out.produced += n;
    state.heldIndex = static_cast<std::uint16_t>(state.heldIndex + n);
    if (state.heldIndex == state.heldLength) {
        state.heldIndex = 0;
        state.heldLength = 0;
    }
}

void endReference(HtmlStreamState& state, OutputArea& out, bool semicolon) {
    if (!(state.visible && state.outsideScript)) return;
    const std::size_t n = referenceText(state.entityName, semicolon, state.held);
    state.heldIndex = 0;
    state.heldLength = static_cast<std::uint16_t>(n);
    state.lastEmitted = state.held[n - 1];
    writeHeld(state, out);
}

namespace {

// A tag's name of at most eight bytes as a word, its first byte lowest; 0
// for a longer one, which no word below equals.
constexpr std::uint64_t nameWord(const std::uint8_t* name, std::size_t length) {
    if (length > 8) return 0;
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < length; ++i) word |= std::uint64_t{name[i]} << (8 * i);
    return word;
}

template <std::size_t N>
constexpr std::uint64_t wordOf(const char (&text)[N]) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i + 1 < N; ++i) word |= std::uint64_t{std::uint8_t(text[i])} << (8 * i);
    return word;
}

// The tags of text within a line: a browser separates nothing at them.
constexpr std::uint64_t inlineTagWords[] = {
    wordOf("A"),     wordOf("ABBR"), wordOf("B"),      wordOf("BDI"),    wordOf("BDO"),
    wordOf("BIG"),   wordOf("CITE"), wordOf("CODE"),   wordOf("DEL"),    wordOf("DFN"),
    wordOf("EM"),    wordOf("FONT"), wordOf("I"),      wordOf("INS"),    wordOf("KBD"),
    wordOf("MARK"),  wordOf("NOBR"), wordOf("Q"),      wordOf("S"),      wordOf("SAMP"),
    wordOf("SMALL"), wordOf("SPAN"), wordOf("STRIKE"), wordOf("STRONG"), wordOf("TT"),
    wordOf("U"),     wordOf("VAR"),
};

// The words above in a table of 64 slots, each in the slot its product
// with the multiplier names in its top six bits: no two share one.
constexpr std::uint64_t inlineTagMultiplier = 0xF91C85FDA0A59519ull;
constexpr unsigned inlineTagSlot(std::uint64_t word) {
    return static_cast<unsigned>((word * inlineTagMultiplier) >> 58);
}

struct InlineTagTable {
    std::uint64_t words[64];
    bool distinct;
};

constexpr InlineTagTable makeInlineTagTable() {
    InlineTagTable table{};
    table.distinct = true;
    for (const std::uint64_t word : inlineTagWords) {
        std::uint64_t& slot = table.words[inlineTagSlot(word)];
        if (slot != 0) table.distinct = false;
        slot = word;
    }
    return table;
}

constexpr InlineTagTable inlineTags = makeInlineTagTable();
static_assert(inlineTags.distinct, "each inline tag has a slot of its own");

// The number after START= among a tag's attributes, or 1.
std::uint32_t listStart(const std::uint8_t* tag) {
    const std::size_t size = tag[0];
    const std::uint8_t* text = tag + 1;
    for (std::size_t i = 0; i + 6 <= size; ++i) {
        if (std::memcmp(text + i, "START=", 6) != 0 || (i > 0 && text[i - 1] > 32)) continue;
        std::size_t k = i + 6;
        if (k < size && (text[k] == '"' || text[k] == '\'')) ++k;
        std::uint32_t value = 0;
        bool digits = false;
        while (k < size && text[k] >= '0' && text[k] <= '9' && value < 100000000) {
            value = value * 10 + (text[k++] - '0');
            digits = true;
        }
        return digits ? value : 1;
    }
    return 1;
}

}  // namespace

// An empty slot holds 0, which no name's word is.
bool isInlineTagName(std::uint64_t word) {
    return word != 0 && inlineTags.words[inlineTagSlot(word)] == word;
}

void tagSeparator(HtmlStreamState& state, OutputArea& out) {
    const std::uint8_t* const tag = state.tagText;
    std::size_t length = 0;
    while (length < tag[0] && tag[1 + length] > 32) ++length;
    const std::uint8_t* name = tag + 1;
    const bool closing = length > 0 && name[0] == '/';
    if (closing) {
        ++name;
        --length;
    }
    PageSource& page = *state.page;
    const std::uint64_t word = nameWord(name, length);
    const bool numbered = word == wordOf("OL");
    if (numbered || word == wordOf("UL") || word == wordOf("DIR") || word == wordOf("MENU")) {
        if (closing) {
            page.listDepth -= page.listDepth > 0;
        } else if (page.listDepth < 0xFFFFFFFFu) {
            const std::uint32_t level = page.listDepth++;
            if (level < 32) {
                const std::uint32_t bit = 1u << level;
                page.numberedLists = numbered ? page.numberedLists | bit : page.numberedLists & ~bit;
                page.itemNumbers[level] = numbered ? listStart(tag) - 1 : 0;
            }
        }
    }
    if (isBreakTag(tag)) {
        std::size_t n = 0;
        state.held[n++] = 13;
        const std::uint32_t level = page.listDepth - 1;
        if (!closing && word == wordOf("LI") && page.listDepth > 0 && level < 32 &&
            (page.numberedLists >> level & 1) != 0) {
            char number[16];
            const int k = std::snprintf(number, sizeof number, "%u. ", ++page.itemNumbers[level]);
            std::memcpy(state.held + n, number, static_cast<std::size_t>(k));
            n += static_cast<std::size_t>(k);
        }
        state.heldIndex = 0;
        state.heldLength = static_cast<std::uint16_t>(n);
        state.lastEmitted = state.held[n - 1];
        writeHeld(state, out);
        return;
    }
    if (isInlineTagName(word)) return;
    if (state.lastEmitted > 32 && out.produced < out.size) {
        out.bytes[out.produced++] = 32;
        state.lastEmitted = 32;
    }
}

void startPage(PageSource& page) {
    page.textAt = page.text;
    page.listDepth = 0;
    page.numberedLists = 0;
    page.textIndex = 0;
    page.textLength = 0;
    page.headIndex = 0;
    page.headLength = 0;
    page.sniffed = false;
    page.ended = false;
    page.finished = false;
}

namespace {

// Reads the next block from the host into the input block, once the last
// one is used up.
ResultCode refill(FilteredStream* stream, HtmlStreamState& state, PageSource& page,
                  std::uint64_t* bytesRead) {
    std::uint32_t got = 0;
    const ResultCode rc = kit::readBlock(stream, state.inputBlock, &got);
    if (rc != ResultOk) return rc;
    if (got > StreamBlockSize) got = StreamBlockSize;  // never past the block
    *bytesRead += got;
    state.scanIndex = 0;
    state.lastIndex = static_cast<std::int32_t>(got) - 1;
    if (got == 0) page.ended = true;
    return ResultOk;
}

// Holds the page's first bytes, then finds its character set.
ResultCode sniff(FilteredStream* stream, HtmlStreamState& state, PageSource& page,
                 std::uint64_t* bytesRead) {
    while (page.headLength < prescanSize && !page.ended) {
        if (state.scanIndex > state.lastIndex) {
            const ResultCode rc = refill(stream, state, page, bytesRead);
            if (rc != ResultOk) return rc;
            continue;
        }
        std::uint32_t n = static_cast<std::uint32_t>(state.lastIndex + 1 - state.scanIndex);
        if (n > prescanSize - page.headLength) n = static_cast<std::uint32_t>(prescanSize - page.headLength);
        std::memcpy(page.head + page.headLength, state.inputBlock + state.scanIndex, n);
        page.headLength += n;
        state.scanIndex += static_cast<std::int32_t>(n);
    }
    const PageCharset found = sniffCharset(page.head, page.headLength);
    startDecoder(page.decoder, found.charset);
    page.headIndex = found.bomLength;  // the mark is not text
    page.sniffed = true;
    return ResultOk;
}

// The length of the run of bytes at p (at most size) that the decoder gives
// unchanged from where it stands: whole well-formed characters of a UTF-8
// page between characters, the ASCII bytes of a single-byte set's.
std::size_t unchangedRun(const PageDecoder& d, const std::uint8_t* p, std::size_t size) {
    if (d.charset == Utf8) return d.needed == 0 ? wellFormedRun(p, size) : 0;
    if (d.charset >= singleByteSetCount) return 0;
    std::size_t run = 0;
    while (size - run >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p + run, sizeof word);
        if ((word & 0x8080808080808080ull) != 0) break;
        run += 8;
    }
    while (run < size && p[run] < 0x80) ++run;
    return run;
}

// Shorter runs are decoded with what follows them: scanning a short stretch
// apart costs more than copying it.
constexpr std::size_t unchangedRunAtLeast = 256;

// Decodes the next text, once the last is scanned: the page's first bytes,
// then the input block; at the end of the page the decoder's last
// character. False when there is nothing to decode.
bool decodeMore(HtmlStreamState& state, PageSource& page) {
    // A long run of the input block that decodes to itself is scanned where
    // it stands; the block is read again only once its text is scanned.
    if (page.headIndex == page.headLength && state.scanIndex <= state.lastIndex) {
        const std::uint8_t* const p = state.inputBlock + state.scanIndex;
        const std::size_t available = static_cast<std::size_t>(state.lastIndex + 1 - state.scanIndex);
        const std::size_t run = unchangedRun(page.decoder, p, available);
        if (run >= unchangedRunAtLeast || (run == available && run > 0)) {
            page.textAt = p;
            page.textIndex = 0;
            page.textLength = static_cast<std::uint32_t>(run);
            state.scanIndex += static_cast<std::int32_t>(run);
            return true;
        }
    }
    page.textAt = page.text;
    std::uint8_t* const to = page.text;
    std::size_t n = 0;
    while (StreamBlockSize - n >= decodeRoom) {
        if (page.headIndex < page.headLength) {
            const std::uint8_t* p = page.head + page.headIndex;
            n += decode(page.decoder, &p, page.head + page.headLength, to + n, StreamBlockSize - n);
            page.headIndex = static_cast<std::uint32_t>(p - page.head);
        } else if (state.scanIndex <= state.lastIndex) {
            const std::uint8_t* p = state.inputBlock + state.scanIndex;
            n += decode(page.decoder, &p, state.inputBlock + state.lastIndex + 1, to + n,
                        StreamBlockSize - n);
            state.scanIndex = static_cast<std::int32_t>(p - state.inputBlock);
        } else {
            if (page.ended && !page.finished) {
                n += finishDecoder(page.decoder, to + n);
                page.finished = true;
            }
            break;
        }
    }
    page.textIndex = 0;
    page.textLength = static_cast<std::uint32_t>(n);
    return n > 0;
}

}  // namespace

void advance(HtmlStreamState& state, OutputArea& out) {
    PageSource& page = *state.page;
    for (;;) {
        if (state.heldLength != 0) {
            writeHeld(state, out);
            if (state.heldLength != 0) return;
        }
        if (page.textIndex < page.textLength) {
            const std::uint8_t* const p =
                scanBytes(state, out, page.textAt + page.textIndex, page.textAt + page.textLength);
            page.textIndex = static_cast<std::uint32_t>(p - page.textAt);
            if (page.textIndex < page.textLength || state.heldLength != 0) return;
            continue;
        }
        if (out.produced >= out.size || !decodeMore(state, page)) return;
    }
}

ResultCode readUtf8(FilteredStream* stream, HtmlStreamState& state, OutputArea& out,
                    std::uint64_t* bytesRead) {
    PageSource& page = *state.page;
    advance(state, out);
    while (out.produced < out.size && !page.finished) {
        const ResultCode rc = !page.sniffed ? sniff(stream, state, page, bytesRead)
                              : page.ended  ? ResultOk
                                            : refill(stream, state, page, bytesRead);
        if (rc != ResultOk) return rc;
        advance(state, out);
    }
    return ResultOk;
}

}  // namespace lexivo::html::unicode
