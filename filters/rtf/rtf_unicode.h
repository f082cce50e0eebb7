// The RTF parser's UTF-8 reading: what its byte loop does differently when
// a conversion asks for UTF-8 text, on top of the same states and groups.
//
// The text rules of this reading: \uN characters (signed 16-bit, surrogate
// halves joined, a lone half U+FFFD) with the \ucN characters after them
// skipped, the count kept per group; 8-bit characters (\'xx and raw bytes)
// decoded in the code page of the current font's \fcharset or \cpg, else
// \ansicpg, else the \ansi, \mac, \pc or \pca set, else 1252, with \'xx\'yy
// pairs on the double-byte pages; the Symbol font's characters as their
// Unicode ones; the symbols that RTF names by control word as their
// characters; footnotes and annotations kept where they stand; field
// instructions and hidden text (\v) dropped; \bin data dropped. The font
// table is still dropped as text, but its \fN, \fcharsetN and \cpgN are
// kept, for a fixed number of fonts.
//
// Each piece of text goes first into a small buffer of UTF-8 bytes
// (pending), which the byte loop moves into the caller's output as room
// allows, so that a call of any room, one byte included, takes its share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/rtf/rtf_codepages.h"
#include "filters/rtf/rtf_tables.h"

namespace lexivo::rtf {

inline constexpr std::uint32_t fontCapacity = 256;
inline constexpr std::uint32_t pendingCapacity = 32;

// The per-group bits of UnicodeReading::flags, besides the skip count.
inline constexpr std::uint32_t skipCountMask = 0xFFu;
inline constexpr std::uint32_t hiddenFlag = 0x100u;
inline constexpr std::uint32_t fontTableFlag = 0x200u;
inline constexpr std::uint32_t footnoteFlag = 0x400u;
inline constexpr std::uint32_t listTextFlag = 0x800u;

struct FontPage {
    std::int32_t number;
    std::uint8_t page;  // a CodePage; CodePageNone: the document's
};

struct UnicodeReading {
    // 1 when the conversion gives UTF-8 text; 0 keeps the byte reading.
    std::uint32_t on;
    // Saved and restored by the groups: the \uc skip count, \v, and
    // whether this is the font table.
    std::uint32_t flags;
    // The current font's number, also saved by the groups; -1: \deff's.
    std::int32_t font;
    std::int32_t defaultFont;
    // Characters still to drop after a \u, and the parts of a character
    // still open: a high surrogate, a lead byte (0 for none).
    std::uint32_t skipLeft;
    std::uint32_t highSurrogate;
    std::uint32_t leadByte;
    // The word just looked up had digits after it.
    std::uint32_t hasParameter;
    // Footnotes met so far, for the marks that \chftn stands for, and the
    // marks given so far (the segment pipeline sees by them whether a
    // segment's text depends on the count).
    std::uint32_t footnotes;
    std::uint32_t footnoteMarks;
    // Paragraph numbering (\pn ... \pndec): a number is due before the
    // paragraph's next character; the last number given, \pnstart, whether
    // this paragraph and the one before it were numbered, and whether this
    // one's \listtext or \pntext wrote a number of its own.
    std::uint32_t numberPending;
    std::uint32_t listNumber;
    std::int32_t numberStart;
    std::uint32_t paragraphNumbered;
    std::uint32_t previousNumbered;
    std::uint32_t listTextNumbered;
    std::uint8_t documentPage;  // \ansicpg
    std::uint8_t setPage;       // \ansi, \mac, \pc, \pca
    // The page of the current font as last worked out, for pageFont.
    std::uint8_t cachedPage;
    std::int32_t pageFont;
    std::uint32_t pageValid;
    // The font being defined in the font table: an index in fonts, or -1.
    std::int32_t definingFont;
    std::uint32_t fontCount;
    FontPage fonts[fontCapacity];
    std::uint32_t pendingAt;
    std::uint32_t pendingEnd;
    std::uint8_t pending[pendingCapacity];
};

// Sets up the reading for a UTF-8 conversion; the state is zero-filled.
inline void startUnicode(UnicodeReading* u) {
    u->on = 1;
    u->flags = 1;  // \uc1
    u->font = -1;
    u->defaultFont = 0;
    u->definingFont = -1;
}

// Actions of the words that the UTF-8 reading takes apart from the byte
// reading's table, or instead of its rows.
enum UnicodeAction : std::uint8_t {
    UnicodeChar,          // value: the character
    UnicodeKeepText,      // a destination whose text is kept
    UnicodeFootnote,      // \footnote: kept, and numbered
    UnicodeFootnoteMark,  // \chftn
    UnicodeSkipGroup,     // a destination whose text is dropped
    UnicodeValue,         // \u
    UnicodeSkipCount,     // \uc
    UnicodeFont,          // \f
    UnicodeCharset,       // \fcharset
    UnicodeFontPage,      // \cpg
    UnicodeAnsiPage,      // \ansicpg
    UnicodeSet,           // value: the page of \ansi, \mac, \pc, \pca
    UnicodeHidden,        // \v
    UnicodePlain,         // \plain
    UnicodeFontTable,     // \fonttbl
    UnicodeDefaultFont,   // \deff
    UnicodeParagraph,     // \par
    UnicodeListText,      // \listtext, \pntext: the list mark the writer wrote
    UnicodeNumbering,     // \pn: a destination, its words noted
    UnicodeDecimal,       // \pndec
    UnicodeNumberStart    // \pnstart
};

// Whether a word's action names a destination, which may follow \*.
constexpr bool isDestination(UnicodeAction action) {
    return action == UnicodeKeepText || action == UnicodeFootnote || action == UnicodeSkipGroup ||
           action == UnicodeFontTable || action == UnicodeNumbering;
}

struct UnicodeWord {
    char name[12];
    UnicodeAction action;
    std::uint32_t value;
};

// Sorted by name, bytes as unsigned values, as controlWords is.
inline constexpr UnicodeWord unicodeWords[] = {
    {"-", UnicodeChar, 0x00AD},
    {"_", UnicodeChar, 0x2011},
    {"annotation", UnicodeKeepText, 0},
    {"ansi", UnicodeSet, CodePage1252},
    {"ansicpg", UnicodeAnsiPage, 0},
    {"bullet", UnicodeChar, 0x2022},
    {"cell", UnicodeChar, 9},
    {"chftn", UnicodeFootnoteMark, 0},
    {"cpg", UnicodeFontPage, 0},
    {"deff", UnicodeDefaultFont, 0},
    {"emdash", UnicodeChar, 0x2014},
    {"emspace", UnicodeChar, 0x2003},
    {"endash", UnicodeChar, 0x2013},
    {"enspace", UnicodeChar, 0x2002},
    {"f", UnicodeFont, 0},
    {"fcharset", UnicodeCharset, 0},
    {"fldinst", UnicodeSkipGroup, 0},
    {"fonttbl", UnicodeFontTable, 0},
    {"footnote", UnicodeFootnote, 0},
    {"ldblquote", UnicodeChar, 0x201C},
    {"listtext", UnicodeListText, 0},
    {"lquote", UnicodeChar, 0x2018},
    {"ltrmark", UnicodeChar, 0x200E},
    {"mac", UnicodeSet, CodePageMac},
    {"nestcell", UnicodeChar, 9},
    {"nestrow", UnicodeChar, 13},
    {"page", UnicodeChar, 13},
    {"par", UnicodeParagraph, 13},
    {"pc", UnicodeSet, CodePage437},
    {"pca", UnicodeSet, CodePage850},
    {"plain", UnicodePlain, 0},
    {"pn", UnicodeNumbering, 0},
    {"pndec", UnicodeDecimal, 0},
    {"pnstart", UnicodeNumberStart, 0},
    {"pntext", UnicodeListText, 0},
    {"qmspace", UnicodeChar, 0x2005},
    {"rdblquote", UnicodeChar, 0x201D},
    {"row", UnicodeChar, 13},
    {"rquote", UnicodeChar, 0x2019},
    {"rtlmark", UnicodeChar, 0x200F},
    {"sect", UnicodeChar, 13},
    {"u", UnicodeValue, 0},
    {"uc", UnicodeSkipCount, 0},
    {"v", UnicodeHidden, 0},
    {"zwj", UnicodeChar, 0x200D},
    {"zwnj", UnicodeChar, 0x200C},
    {"~", UnicodeChar, 0x00A0},
};
inline constexpr std::size_t unicodeWordCount = sizeof unicodeWords / sizeof unicodeWords[0];

constexpr bool unicodeWordsSorted() {
    for (std::size_t i = 1; i < unicodeWordCount; ++i) {
        if (compareNames(unicodeWords[i - 1].name, unicodeWords[i].name) >= 0) {
            return false;
        }
    }
    return true;
}
static_assert(unicodeWordsSorted(), "unicodeWords must be sorted by name");

// The rows of unicodeWords whose names begin with each byte: [first, end).
struct FirstLetterRows {
    std::uint8_t first[256];
    std::uint8_t end[256];
};

constexpr FirstLetterRows makeFirstLetterRows() {
    FirstLetterRows r{};
    for (std::size_t i = unicodeWordCount; i-- > 0;) {
        const auto c = static_cast<unsigned char>(unicodeWords[i].name[0]);
        if (r.end[c] == 0) {
            r.end[c] = static_cast<std::uint8_t>(i + 1);
        }
        r.first[c] = static_cast<std::uint8_t>(i);
    }
    return r;
}
inline constexpr FirstLetterRows firstLetterRows = makeFirstLetterRows();

inline const UnicodeWord* findUnicodeWord(const char* word) {
    const auto c = static_cast<unsigned char>(word[0]);
    std::size_t lo = firstLetterRows.first[c];
    std::size_t hi = firstLetterRows.end[c];
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const int order = compareNames(word, unicodeWords[mid].name);
        if (order == 0) {
            return &unicodeWords[mid];
        }
        if (order < 0) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return nullptr;
}

// Both readings' rows for a word, found with one hash: the UTF-8 reading's
// row and the byte reading's row of the same name (null where a table has
// none). The slots hold row numbers plus one, 0 for none, by open
// addressing over a multiplicative hash of the name's bytes.
inline constexpr std::uint32_t wordRowSlots = 256;
static_assert(unicodeWordCount + controlWordCount < wordRowSlots, "wordRowSlots too small");

struct WordRowSlot {
    std::uint8_t unicodeRow;
    std::uint8_t controlRow;
};

struct WordRowTable {
    WordRowSlot slot[wordRowSlots];
};

struct WordRows {
    const UnicodeWord* unicode;
    const ControlWord* control;
};

constexpr std::uint32_t wordRowHash(const char* name) {
    std::uint32_t h = 0;
    for (const char* p = name; *p != 0; ++p) {
        h = (h + static_cast<unsigned char>(*p)) * 0x9E3779B1u;
    }
    return h >> 24;
}

constexpr const char* wordRowName(const WordRowSlot& e) {
    return e.unicodeRow != 0 ? unicodeWords[e.unicodeRow - 1].name
                             : controlWords[e.controlRow - 1].name;
}

// The slot holding name, or the empty slot where it goes.
constexpr std::uint32_t wordRowProbe(const WordRowTable& t, const char* name) {
    std::uint32_t at = wordRowHash(name);
    while ((t.slot[at].unicodeRow != 0 || t.slot[at].controlRow != 0) &&
           compareNames(name, wordRowName(t.slot[at])) != 0) {
        at = (at + 1) % wordRowSlots;
    }
    return at;
}

constexpr WordRowTable makeWordRows() {
    WordRowTable t{};
    for (std::size_t i = 0; i < unicodeWordCount; ++i) {
        t.slot[wordRowProbe(t, unicodeWords[i].name)].unicodeRow = static_cast<std::uint8_t>(i + 1);
    }
    for (std::size_t i = 0; i < controlWordCount; ++i) {
        t.slot[wordRowProbe(t, controlWords[i].name)].controlRow = static_cast<std::uint8_t>(i + 1);
    }
    return t;
}
inline constexpr WordRowTable wordRows = makeWordRows();

inline WordRows findWordRows(const char* word) {
    const WordRowSlot e = wordRows.slot[wordRowProbe(wordRows, word)];
    return {e.unicodeRow != 0 ? &unicodeWords[e.unicodeRow - 1] : nullptr,
            e.controlRow != 0 ? &controlWords[e.controlRow - 1] : nullptr};
}

// The words of one to eight letters that either reading acts on, for the
// UTF-8 reading's character runs: any other word does nothing there (with
// no \* before it and no \u's characters to skip), so a run goes on past
// it. A word's letters are read as a little-endian number with zeros after
// them, as shortWords reads them; the set is open addressing over a
// multiplicative hash, 0 for an empty slot.
inline constexpr std::uint32_t actedWordSlots = 512;

struct ActedWords {
    std::uint64_t name[actedWordSlots];
};

// A name's letters as such a number; 0 for a name of other bytes or of
// more than eight letters.
constexpr std::uint64_t shortLetters(const char* name) {
    std::uint64_t letters = 0;
    for (std::uint32_t k = 0; name[k] != 0; ++k) {
        const auto c = static_cast<unsigned char>(name[k]);
        if (k == 8 || (c | 32) < 'a' || (c | 32) > 'z') {
            return 0;
        }
        letters |= static_cast<std::uint64_t>(c) << (8 * k);
    }
    return letters;
}

constexpr std::uint32_t actedSlot(std::uint64_t letters) {
    const auto low = static_cast<std::uint32_t>(letters);
    const auto high = static_cast<std::uint32_t>(letters >> 32);
    return (low * 0x8a9a021fu + high * 0x025b413fu) >> 23;
}

constexpr void addActedWord(ActedWords& set, std::uint64_t letters) {
    if (letters == 0) {
        return;  // no word of letters reads as 0
    }
    std::uint32_t slot = actedSlot(letters);
    while (set.name[slot] != 0 && set.name[slot] != letters) {
        slot = (slot + 1) % actedWordSlots;
    }
    set.name[slot] = letters;
}

constexpr ActedWords makeActedWords() {
    ActedWords set{};
    for (const UnicodeWord& w : unicodeWords) {
        addActedWord(set, shortLetters(w.name));
    }
    for (const ControlWord& w : controlWords) {
        addActedWord(set, shortLetters(w.name));
    }
    return set;
}
inline constexpr ActedWords actedWords = makeActedWords();

// Whether a word's letters, as shortLetters gives them, are of a word that
// either reading acts on.
inline bool isActedWord(std::uint64_t letters) {
    for (std::uint32_t slot = actedSlot(letters);; slot = (slot + 1) % actedWordSlots) {
        if (actedWords.name[slot] == letters) {
            return true;
        }
        if (actedWords.name[slot] == 0) {
            return false;
        }
    }
}

// ---------------------------------------------------------------------------
// Output

// Appends a character's UTF-8 bytes to pending, which the caller keeps
// room for: one step of the parser adds at most a footnote mark (12
// characters) after a replacement character.
inline void appendUtf8(UnicodeReading* u, std::uint32_t code) {
    std::uint8_t* p = u->pending + u->pendingEnd;
    if (code < 0x80) {
        p[0] = static_cast<std::uint8_t>(code);
        u->pendingEnd += 1;
    } else if (code < 0x800) {
        p[0] = static_cast<std::uint8_t>(0xC0 | (code >> 6));
        p[1] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
        u->pendingEnd += 2;
    } else if (code < 0x10000) {
        p[0] = static_cast<std::uint8_t>(0xE0 | (code >> 12));
        p[1] = static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F));
        p[2] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
        u->pendingEnd += 3;
    } else {
        p[0] = static_cast<std::uint8_t>(0xF0 | (code >> 18));
        p[1] = static_cast<std::uint8_t>(0x80 | ((code >> 12) & 0x3F));
        p[2] = static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F));
        p[3] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
        u->pendingEnd += 4;
    }
}

// Moves pending bytes into out[*produced..room); true when none are left.
inline bool flushPending(UnicodeReading* u, std::uint8_t* out, std::uint32_t* produced,
                         std::uint32_t room) {
    while (u->pendingAt < u->pendingEnd && *produced < room) {
        out[(*produced)++] = u->pending[u->pendingAt++];
    }
    if (u->pendingAt < u->pendingEnd) {
        return false;
    }
    u->pendingAt = 0;
    u->pendingEnd = 0;
    return true;
}

inline void appendNumber(UnicodeReading* u, std::uint32_t number) {
    char digits[10];
    std::uint32_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (n > 0) {
        appendUtf8(u, static_cast<std::uint8_t>(digits[--n]));
    }
}

// The number of a numbered paragraph, "n. ", unless its list text gave
// one: one more than the paragraph before, or \pnstart's after a paragraph
// that was not numbered.
inline void appendParagraphNumber(UnicodeReading* u) {
    u->numberPending = 0;
    u->listNumber = u->previousNumbered != 0
                        ? u->listNumber + 1
                        : static_cast<std::uint32_t>(u->numberStart > 0 ? u->numberStart : 1);
    u->paragraphNumbered = 1;
    if (u->listTextNumbered == 0) {
        appendNumber(u, u->listNumber);
        appendUtf8(u, '.');
        appendUtf8(u, ' ');
    }
}

// What comes before the next piece of text: U+FFFD for a high surrogate or
// a lead byte left with no partner, and a paragraph number that is due.
inline void closeOpenCharacter(UnicodeReading* u) {
    if (u->highSurrogate != 0 || u->leadByte != 0) {
        u->highSurrogate = 0;
        u->leadByte = 0;
        appendUtf8(u, 0xFFFD);
    }
    if (u->numberPending != 0) {
        appendParagraphNumber(u);
    }
}

// A character of the text, unless the text is hidden; the caller has
// checked that the group's text is not dropped.
inline void emitCharacter(UnicodeReading* u, std::uint32_t code) {
    if ((u->flags & hiddenFlag) != 0) {
        u->highSurrogate = 0;
        u->leadByte = 0;
        return;
    }
    if ((u->flags & listTextFlag) != 0 && code < 0x80 &&
        ((code | 32) - 'a' < 26 || code - '0' < 10)) {
        u->listTextNumbered = 1;
    }
    closeOpenCharacter(u);
    appendUtf8(u, code);
}

// A footnote's mark, "[n]".
inline void emitFootnoteMark(UnicodeReading* u, std::uint32_t number) {
    emitCharacter(u, '[');
    appendNumber(u, number);
    appendUtf8(u, ']');
}

// ---------------------------------------------------------------------------
// Code pages

inline FontPage* findFont(UnicodeReading* u, std::int32_t number) {
    for (std::uint32_t i = 0; i < u->fontCount; ++i) {
        if (u->fonts[i].number == number) {
            return &u->fonts[i];
        }
    }
    return nullptr;
}

// The page in which the current font's 8-bit characters are read.
inline CodePage currentPage(UnicodeReading* u) {
    const std::int32_t font = u->font >= 0 ? u->font : u->defaultFont;
    if (u->pageValid != 0 && u->pageFont == font) {
        return static_cast<CodePage>(u->cachedPage);
    }
    CodePage page = CodePageNone;
    if (const FontPage* f = findFont(u, font)) {
        page = static_cast<CodePage>(f->page);
    }
    if (page == CodePageNone) {
        page = static_cast<CodePage>(u->documentPage);
    }
    if (page == CodePageNone) {
        page = static_cast<CodePage>(u->setPage);
    }
    if (page == CodePageNone) {
        page = CodePage1252;
    }
    u->cachedPage = page;
    u->pageFont = font;
    u->pageValid = 1;
    return page;
}

inline bool isDoubleBytePage(CodePage page) {
    return page >= firstDoubleBytePage && page <= lastDoubleBytePage;
}

// One 8-bit character of the text (an escape's value or a raw byte), in
// the current page; a lead byte waits for its trail byte. The caller has
// checked that the group's text is not dropped.
inline void takeCodeByte(UnicodeReading* u, std::uint8_t b) {
    if (u->skipLeft > 0) {
        u->skipLeft -= 1;
        return;
    }
    const CodePage page = currentPage(u);
    if (u->leadByte != 0) {
        const std::uint32_t lead = u->leadByte;
        u->leadByte = 0;
        std::uint32_t code = 0xFFFD;
        if (isDoubleBytePage(page) && b >= trailFirst && b < trailFirst + trailCount) {
            const std::uint16_t row = pairRow[page - firstDoubleBytePage][lead];
            if (row != 0) {
                code = pairValues[row - 1][b - trailFirst];
            }
        }
        emitCharacter(u, code);
        return;
    }
    const std::uint16_t code = byteValues[page][b];
    if (code == leadByteValue) {
        closeOpenCharacter(u);
        u->leadByte = b;
        return;
    }
    emitCharacter(u, code);
}

// The 16-bit value of a \u word.
inline void takeUnicodeValue(UnicodeReading* u, std::int32_t parameter) {
    std::uint32_t code = static_cast<std::uint32_t>(parameter) & 0xFFFFu;
    // The Symbol font's characters, written in the private range.
    if (code >= 0xF020 && code <= 0xF0FF && currentPage(u) == CodePageSymbol) {
        code = byteValues[CodePageSymbol][code - 0xF000];
    }
    u->skipLeft = u->flags & skipCountMask;
    if ((u->flags & hiddenFlag) != 0) {
        u->highSurrogate = 0;
        return;
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
        closeOpenCharacter(u);
        u->highSurrogate = code;
        return;
    }
    if (code >= 0xDC00 && code <= 0xDFFF) {
        if (u->highSurrogate != 0) {
            const std::uint32_t high = u->highSurrogate;
            u->highSurrogate = 0;
            closeOpenCharacter(u);
            appendUtf8(u, 0x10000 + ((high - 0xD800) << 10) + (code - 0xDC00));
        } else {
            emitCharacter(u, 0xFFFD);
        }
        return;
    }
    emitCharacter(u, code);
}

// A font of the font table, found or added; -1 when the table is full.
inline std::int32_t defineFont(UnicodeReading* u, std::int32_t number) {
    if (FontPage* f = findFont(u, number)) {
        return static_cast<std::int32_t>(f - u->fonts);
    }
    if (u->fontCount == fontCapacity) {
        return -1;
    }
    u->fonts[u->fontCount] = {number, CodePageNone};
    return static_cast<std::int32_t>(u->fontCount++);
}

// Acts on a word of unicodeWords. `discarding` is whether the group's text
// is dropped; returns whether the group's text is to be dropped from now on.
inline bool actOnUnicodeWord(UnicodeReading* u, const UnicodeWord* w, std::int32_t parameter,
                             bool discarding) {
    const bool inFontTable = (u->flags & fontTableFlag) != 0;
    switch (w->action) {
    case UnicodeChar:
        if (!discarding) {
            emitCharacter(u, w->value);
        }
        return discarding;
    case UnicodeFootnote:
        u->flags |= footnoteFlag;
        u->footnotes += 1;
        [[fallthrough]];
    case UnicodeKeepText:
        // Set apart from the text before it.
        if (!discarding) {
            emitCharacter(u, ' ');
        }
        return discarding;
    case UnicodeFootnoteMark:
        // In the body the next footnote's number, in a footnote its own.
        if (!discarding && (u->flags & hiddenFlag) == 0) {
            u->footnoteMarks += 1;
            emitFootnoteMark(u, (u->flags & footnoteFlag) != 0 ? u->footnotes : u->footnotes + 1);
        }
        return discarding;
    case UnicodeSkipGroup:
        return true;
    case UnicodeValue:
        if (!discarding && u->hasParameter != 0) {
            takeUnicodeValue(u, parameter);
        }
        return discarding;
    case UnicodeSkipCount:
        u->flags =
            (u->flags & ~skipCountMask) |
            static_cast<std::uint32_t>(parameter < 0 ? 0 : (parameter > 255 ? 255 : parameter));
        return discarding;
    case UnicodeFont:
        if (inFontTable) {
            u->definingFont = defineFont(u, parameter);
            u->pageValid = 0;
        } else {
            u->font = parameter;
        }
        return discarding;
    case UnicodeCharset:
    case UnicodeFontPage:
        if (inFontTable && u->definingFont >= 0) {
            const CodePage page = w->action == UnicodeCharset ? codePageOfCharset(parameter)
                                                              : codePageOfNumber(parameter);
            // \cpg names the page itself; a page without a table leaves
            // the one \fcharset gave.
            if (page != CodePageNone || w->action == UnicodeCharset) {
                u->fonts[u->definingFont].page = page;
            }
            u->pageValid = 0;
        }
        return discarding;
    case UnicodeAnsiPage:
        u->documentPage = codePageOfNumber(parameter);
        u->pageValid = 0;
        return discarding;
    case UnicodeSet:
        u->setPage = static_cast<std::uint8_t>(w->value);
        u->pageValid = 0;
        return discarding;
    case UnicodeHidden:
        if (u->hasParameter != 0 && parameter == 0) {
            u->flags &= ~hiddenFlag;
        } else {
            u->flags |= hiddenFlag;
        }
        return discarding;
    case UnicodePlain:
        u->flags &= ~hiddenFlag;
        u->font = -1;
        return discarding;
    case UnicodeFontTable:
        u->flags |= fontTableFlag;
        return true;
    case UnicodeDefaultFont:
        u->defaultFont = parameter;
        u->pageValid = 0;
        return discarding;
    case UnicodeParagraph:
        if (!discarding) {
            emitCharacter(u, w->value);
        }
        u->previousNumbered = u->paragraphNumbered;
        u->paragraphNumbered = 0;
        u->listTextNumbered = 0;
        u->numberPending = 0;
        return discarding;
    case UnicodeListText:
        u->flags |= listTextFlag;
        return discarding;
    case UnicodeNumbering:
        return true;
    case UnicodeDecimal:
        if (u->paragraphNumbered == 0) {
            u->numberPending = 1;
        }
        return discarding;
    case UnicodeNumberStart:
        u->numberStart = parameter;
        return discarding;
    }
    return discarding;
}

}  // namespace lexivo::rtf
