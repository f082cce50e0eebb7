// Constant tables of the RTF parser and the lookups over them.
//
// The parser knows the few control words that matter from one constant,
// sorted table (controlWords). A word is first tested against a 4096-slot
// presence table (wordPresence) filled from a hash of the table's names, so
// that most unknown words are turned away after one hash and one table read,
// before any string comparison.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lexivo::rtf {

// Kinds of a control-word row.
enum WordKind : std::uint32_t {
    EmitChar = 0,
    SkipGroup = 1,
    Special = 3,
};

// Actions of a Special row.
enum SpecialAction : std::uint32_t {
    BinaryRun = 0,
    HexByte = 1,
    IgnorableDestination = 2,
};

struct ControlWord {
    char name[24];
    std::uint32_t kind;
    std::uint32_t value;
};

inline constexpr std::size_t controlWordCount = 46;
inline constexpr std::uint32_t rowUnused = 1;  // the value field of SkipGroup rows

// Sorted by name, byte by byte as unsigned values; the lookup relies on it.
inline constexpr ControlWord controlWords[controlWordCount] = {
    {"\n", EmitChar, 13},
    {"\r", EmitChar, 13},
    {"'", Special, HexByte},
    {"*", Special, IgnorableDestination},
    {"\\", EmitChar, 92},
    {"author", SkipGroup, rowUnused},
    {"bin", Special, BinaryRun},
    {"buptim", SkipGroup, rowUnused},
    {"colortbl", SkipGroup, rowUnused},
    {"comment", SkipGroup, rowUnused},
    {"creatim", SkipGroup, rowUnused},
    {"doccomm", SkipGroup, rowUnused},
    {"fonttbl", SkipGroup, rowUnused},
    {"footer", SkipGroup, rowUnused},
    {"footerf", SkipGroup, rowUnused},
    {"footerl", SkipGroup, rowUnused},
    {"footerr", SkipGroup, rowUnused},
    {"footnote", SkipGroup, rowUnused},
    {"ftncn", SkipGroup, rowUnused},
    {"ftnsep", SkipGroup, rowUnused},
    {"ftnsepc", SkipGroup, rowUnused},
    {"header", SkipGroup, rowUnused},
    {"headerf", SkipGroup, rowUnused},
    {"headerl", SkipGroup, rowUnused},
    {"headerr", SkipGroup, rowUnused},
    {"info", SkipGroup, rowUnused},
    {"keywords", SkipGroup, rowUnused},
    {"ldblquote", EmitChar, 34},
    {"line", EmitChar, 13},
    {"operator", SkipGroup, rowUnused},
    {"par", EmitChar, 13},
    {"pict", SkipGroup, rowUnused},
    {"printim", SkipGroup, rowUnused},
    {"private1", SkipGroup, rowUnused},
    {"rdblquote", EmitChar, 34},
    {"revtim", SkipGroup, rowUnused},
    {"rxe", SkipGroup, rowUnused},
    {"stylesheet", SkipGroup, rowUnused},
    {"subject", SkipGroup, rowUnused},
    {"tab", EmitChar, 9},
    {"tc", SkipGroup, rowUnused},
    {"title", SkipGroup, rowUnused},
    {"txe", SkipGroup, rowUnused},
    {"xe", SkipGroup, rowUnused},
    {"{", EmitChar, 123},
    {"}", EmitChar, 125},
};

// Byte order of two NUL-terminated names, bytes compared as unsigned values.
constexpr int compareNames(const char* a, const char* b) {
    std::size_t i = 0;
    while (a[i] != 0 && a[i] == b[i]) {
        ++i;
    }
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    return x < y ? -1 : (x > y ? 1 : 0);
}

constexpr bool tableSorted() {
    for (std::size_t i = 1; i < controlWordCount; ++i) {
        if (compareNames(controlWords[i - 1].name, controlWords[i].name) >= 0) {
            return false;
        }
    }
    return true;
}
static_assert(tableSorted(), "controlWords must be sorted by name");

// ---------------------------------------------------------------------------
// Byte classes

// What a byte means to the text state when no binary run is active.
enum TextClass : std::uint8_t {
    TextOrdinary = 0,
    TextLineBreak = 1,
    TextBackslash = 2,
    TextOpen = 3,
    TextClose = 4,
};

struct ByteTables {
    std::uint8_t textClass[256];
    std::uint8_t letter[256];
    std::uint8_t digit[256];
};

constexpr ByteTables makeByteTables() {
    ByteTables t{};
    t.textClass[10] = TextLineBreak;
    t.textClass[13] = TextLineBreak;
    t.textClass[92] = TextBackslash;
    t.textClass[123] = TextOpen;
    t.textClass[125] = TextClose;
    for (int c = 'A'; c <= 'Z'; ++c) {
        t.letter[c] = 1;
        t.letter[c + 32] = 1;
    }
    for (int c = '0'; c <= '9'; ++c) {
        t.digit[c] = 1;
    }
    return t;
}

inline constexpr ByteTables byteTables = makeByteTables();
inline constexpr const std::uint8_t* textClass = byteTables.textClass;
inline constexpr const std::uint8_t* isLetter = byteTables.letter;
inline constexpr const std::uint8_t* isDigit = byteTables.digit;

// ---------------------------------------------------------------------------
// Presence table and lookup

inline constexpr std::size_t presenceSlots = 4096;

// One byte per slot: 1 where the name of a controlWords row falls. Filled
// by the first CreateFilteredStream after the library is loaded
// (fillPresence), which sets presenceReady; only read after that. Defined
// here, so that the parser reaches them directly, as data of its own module.
inline std::uint8_t wordPresence[presenceSlots];
inline bool presenceReady = false;

// Marks the slot of every controlWords row in wordPresence and sets
// presenceReady.
void fillPresence();

// Slot of a name in wordPresence: each byte, taken as a signed 8-bit value,
// is added and the sum rotated left by one; the low 12 bits are the slot.
constexpr std::uint32_t wordHash(const char* name) {
    std::uint32_t h = 0;
    for (const char* p = name; *p != 0; ++p) {
        const auto b = static_cast<std::int32_t>(static_cast<signed char>(*p));
        h += static_cast<std::uint32_t>(b);
        h = (h << 1) | (h >> 31);
    }
    return h % presenceSlots;
}

// Binary search of controlWords. A probe that sorts after the word moves hi
// to the probe itself while that narrows the range, and the same for lo.
inline const ControlWord* searchControlWords(const char* word) {
    std::int32_t lo = 0;
    std::int32_t hi = static_cast<std::int32_t>(controlWordCount) - 1;
    while (lo <= hi) {
        const std::int32_t mid = (lo + hi) / 2;
        const int order = compareNames(word, controlWords[mid].name);
        if (order < 0) {
            hi = mid < hi ? mid : hi - 1;
        } else if (order > 0) {
            lo = mid > lo ? mid : lo + 1;
        } else {
            return &controlWords[mid];
        }
    }
    return nullptr;
}

// Row of controlWords named word, or null when the word is unknown. The
// presence table turns most unknown words away before any search.
inline const ControlWord* findControlWord(const char* word) {
    return wordPresence[wordHash(word)] != 0 ? searchControlWords(word) : nullptr;
}

}  // namespace lexivo::rtf
