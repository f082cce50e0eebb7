// Constant tables of the HTML scanner and the lookups over them.
//
// Texts are length-prefixed: byte 0 holds the length, the characters follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lexivo::html {

inline constexpr std::size_t breakTagCount = 37;
inline constexpr std::size_t entityRowCount = 69;
inline constexpr std::size_t tagSlotCount = 4096;

// ---------------------------------------------------------------------------
// Upper-case map: a-z to A-Z, every other byte to itself.

struct ByteMap {
    std::uint8_t bytes[256];
    constexpr std::uint8_t operator[](std::uint8_t c) const { return bytes[c]; }
};

constexpr ByteMap makeUpperCaseMap() {
    ByteMap map{};
    for (int c = 0; c < 256; ++c) {
        map.bytes[c] = static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return map;
}

inline constexpr ByteMap upperCaseMap = makeUpperCaseMap();

// ---------------------------------------------------------------------------
// Byte classes of the scanner

// Bytes that end a run of text: the start of a tag or of an entity.
constexpr ByteMap makeTextStops() {
    ByteMap map{};
    map.bytes[static_cast<std::uint8_t>('<')] = 1;
    map.bytes[static_cast<std::uint8_t>('&')] = 1;
    return map;
}
inline constexpr ByteMap textStops = makeTextStops();

// Bytes that end a tag's text outside and inside a script.
constexpr ByteMap makeTagStops(bool inScript) {
    ByteMap map{};
    map.bytes[static_cast<std::uint8_t>('>')] = 1;
    if (inScript) map.bytes[static_cast<std::uint8_t>('<')] = 1;
    return map;
}
inline constexpr ByteMap tagStops = makeTagStops(false);
inline constexpr ByteMap scriptTagStops = makeTagStops(true);

// What a byte does inside an entity name.
enum EntityClass : std::uint8_t { EntityCollect = 0, EntityEnd = 1, EntityLess = 2, EntityAmp = 3 };

constexpr ByteMap makeEntityClasses() {
    ByteMap map{};
    for (int c = 0; c <= 32; ++c) {
        map.bytes[c] = EntityEnd;
    }
    map.bytes[static_cast<std::uint8_t>(';')] = EntityEnd;
    map.bytes[static_cast<std::uint8_t>('>')] = EntityEnd;
    map.bytes[static_cast<std::uint8_t>('<')] = EntityLess;
    map.bytes[static_cast<std::uint8_t>('&')] = EntityAmp;
    return map;
}
inline constexpr ByteMap entityClasses = makeEntityClasses();

// ---------------------------------------------------------------------------
// Block tags: names in a 16-byte field (length, then up to 15 characters).

struct BreakTagRow {
    std::uint8_t name[16];
};

constexpr BreakTagRow breakTag(const char* text) {
    BreakTagRow row{};
    std::uint8_t n = 0;
    while (text[n] != 0) {
        row.name[1 + n] = static_cast<std::uint8_t>(text[n]);
        ++n;
    }
    row.name[0] = n;
    return row;
}

// Rows 1..37 live at indices 0..36.
inline constexpr BreakTagRow breakTags[breakTagCount] = {
    breakTag("P"),        breakTag("/P"),        breakTag("BR"),    breakTag("CENTER"),
    breakTag("/CENTER"),  breakTag("HR"),        breakTag("LI"),    breakTag("TABLE"),
    breakTag("/TABLE"),   breakTag("DIR"),       breakTag("/DIR"),  breakTag("DIV"),
    breakTag("/DIV"),     breakTag("FORM"),      breakTag("/FORM"), breakTag("FRAME"),
    breakTag("FRAMESET"), breakTag("/FRAMESET"), breakTag("H1"),    breakTag("H2"),
    breakTag("H3"),       breakTag("H4"),        breakTag("H5"),    breakTag("H6"),
    breakTag("H7"),       breakTag("/H1"),       breakTag("/H2"),   breakTag("/H3"),
    breakTag("/H4"),      breakTag("/H5"),       breakTag("/H6"),   breakTag("/H7"),
    breakTag("OL"),       breakTag("/OL"),       breakTag("TR"),    breakTag("UL"),
    breakTag("/UL"),
};

// ---------------------------------------------------------------------------
// Entities: name in a 16-byte field (length, up to 14 characters), the byte
// the entity stands for in the field's last byte.

struct EntityRow {
    std::uint8_t name[16];
    constexpr std::uint8_t value() const { return name[15]; }
};

constexpr EntityRow entity(const char* text, std::uint8_t value) {
    EntityRow row{};
    std::uint8_t n = 0;
    while (text[n] != 0) {
        row.name[1 + n] = static_cast<std::uint8_t>(text[n]);
        ++n;
    }
    row.name[0] = n;
    row.name[15] = value;
    return row;
}

// Latin-1 codes, except that a no-break space gives a plain space.
inline constexpr EntityRow entityRows[entityRowCount] = {
    entity("quot", 34),    entity("amp", 38),     entity("lt", 60),      entity("gt", 62),
    entity("nbsp", 32),    entity("copy", 169),   entity("shy", 173),    entity("Agrave", 192),
    entity("Aacute", 193), entity("Acirc", 194),  entity("Atilde", 195), entity("Auml", 196),
    entity("Aring", 197),  entity("AElig", 198),  entity("Ccedil", 199), entity("Egrave", 200),
    entity("Eacute", 201), entity("Ecirc", 202),  entity("Euml", 203),   entity("Igrave", 204),
    entity("Iacute", 205), entity("Icirc", 206),  entity("Iuml", 207),   entity("ETH", 208),
    entity("Ntilde", 209), entity("Ograve", 210), entity("Oacute", 211), entity("Ocirc", 212),
    entity("Otilde", 213), entity("Ouml", 214),   entity("Oslash", 216), entity("Ugrave", 217),
    entity("Uacute", 218), entity("Ucirc", 219),  entity("Uuml", 220),   entity("Yacute", 221),
    entity("THORN", 222),  entity("szlig", 223),  entity("agrave", 224), entity("aacute", 225),
    entity("acirc", 226),  entity("atilde", 227), entity("auml", 228),   entity("aring", 229),
    entity("aelig", 230),  entity("ccedil", 231), entity("egrave", 232), entity("eacute", 233),
    entity("ecirc", 234),  entity("euml", 235),   entity("igrave", 236), entity("iacute", 237),
    entity("icirc", 238),  entity("iuml", 239),   entity("eth", 240),    entity("ntilde", 241),
    entity("ograve", 242), entity("oacute", 243), entity("ocirc", 244),  entity("otilde", 245),
    entity("ouml", 246),   entity("oslash", 248), entity("ugrave", 249), entity("uacute", 250),
    entity("ucirc", 251),  entity("uuml", 252),   entity("yacute", 253), entity("thorn", 254),
    entity("yuml", 255),
};

// ---------------------------------------------------------------------------
// Lookups

// Rotate-left-by-1 and add over the bytes of a length-prefixed text, up to its
// end or its first byte at or below 32: the tag name, not its attributes.
constexpr std::uint32_t tagHash(const std::uint8_t* text) {
    std::uint32_t h = 0;
    for (std::uint32_t i = 1; i <= text[0] && text[i] > 32; ++i) {
        h = ((h << 1) | (h >> 31)) + text[i];
    }
    return h;
}

constexpr bool slotsAreDistinct() {
    for (std::size_t a = 0; a < breakTagCount; ++a) {
        for (std::size_t b = a + 1; b < breakTagCount; ++b) {
            if (tagHash(breakTags[a].name) % tagSlotCount ==
                tagHash(breakTags[b].name) % tagSlotCount) {
                return false;
            }
        }
    }
    return true;
}
static_assert(slotsAreDistinct(), "every block tag needs a slot of its own");

// Slot tagHash(name) % 4096 of each block tag holds its row number (1..37);
// every other slot holds 0. Filled when the library is loaded.
extern std::uint8_t tagSlots[tagSlotCount];

// Clears tagSlots and enters rows 1 to 37 in order.
void fillTagSlots();

// True when the name of a length-prefixed upper-case tag text (up to its
// first byte at or below 32) is one of the block tags.
bool isBreakTag(const std::uint8_t* text);

// tagHash of a name of at most 8 bytes held in a word: byte i of the name in
// byte i of the word (the first byte lowest), the bytes from n on zero.
// Below 24 bytes the rotation never wraps, so the hash is the sum of byte i
// times 2^(n-1-i). It is summed here for all eight places at once and then
// shifted down to the name's own length: adjacent bytes in pairs first
// (2a + b, below 2^10 in each 16-bit lane), then one multiplication puts
// lane j times 2^(6-2j) into bits 48..63. Of the other products, those
// from a higher lane fall off the top and those from a lower one add up to
// less than 2^47, so nothing carries into the sum.
constexpr std::uint32_t wordTagHash(std::uint64_t name, unsigned n) {
    const std::uint64_t pairs =
        ((name & 0x00FF00FF00FF00FFull) << 1) + ((name >> 8) & 0x00FF00FF00FF00FFull);
    const std::uint64_t all = (pairs * 0x0040001000040001ull) >> 48;
    return static_cast<std::uint32_t>(all >> (8 - n));
}

constexpr bool wordHashAgrees() {
    for (const BreakTagRow& row : breakTags) {
        const unsigned n = row.name[0];
        if (n > 8) continue;
        std::uint64_t word = 0;
        for (unsigned i = 0; i < n; ++i)
            word |= static_cast<std::uint64_t>(row.name[1 + i]) << (8 * i);
        if (wordTagHash(word, n) != tagHash(row.name)) return false;
    }
    return true;
}
static_assert(wordHashAgrees(), "the word hash is the tag hash");

// The word tables and their lookups have internal linkage: the scanner
// files of every vector width call them, each built with its own
// instruction set, and each keeps a copy of its own.
namespace {

// The block tags whose names fit in a word, by a multiplicative hash of the
// name word (byte i of the name in byte i of the word) into 64 slots. A
// word is taken with bit 5 set in every byte: that turns the letters of a
// name into lower case and the zero bytes after it into 32, and changes no
// other byte a name can hold into a byte of a block tag's name (the others
// there are "/" and digits, which have bit 5 set already, and bytes at or
// below 32 are never in a name). Each slot holds the word of its block tag
// taken so, or 0. The multiplier was chosen so that no two of them share a
// slot.
inline constexpr std::uint64_t breakWordFold = 0x2020202020202020ull;
inline constexpr std::uint64_t breakWordMultiplier = 0x354F67CD59690CDBull;
inline constexpr std::size_t breakWordSlotCount = 64;

constexpr unsigned breakWordSlot(std::uint64_t folded) {
    return static_cast<unsigned>((folded * breakWordMultiplier) >> 58);
}

struct BreakWords {
    std::uint64_t words[breakWordSlotCount];
    bool distinct;
};

constexpr BreakWords makeBreakWords() {
    BreakWords table{};
    table.distinct = true;
    for (const BreakTagRow& row : breakTags) {
        if (row.name[0] > 8) continue;
        std::uint64_t word = 0;
        for (unsigned i = 0; i < row.name[0]; ++i)
            word |= static_cast<std::uint64_t>(row.name[1 + i]) << (8 * i);
        word |= breakWordFold;
        std::uint64_t& slot = table.words[breakWordSlot(word)];
        if (slot != 0) table.distinct = false;
        slot = word;
    }
    return table;
}

inline constexpr BreakWords breakWords = makeBreakWords();
static_assert(breakWords.distinct, "every block tag of up to eight bytes needs a slot of its own");

// isBreakTag for a name of at most 8 bytes held as for wordTagHash (every
// byte above 32, the bytes after it zero), in either letter case: the name
// is a block tag exactly when its word, taken as above, is the one in its
// slot, which also fixes the length.
inline bool isBreakName(std::uint64_t name) {
    const std::uint64_t folded = name | breakWordFold;
    return breakWords.words[breakWordSlot(folded)] == folded;
}

// isBreakName for 32-bit processors, the word in two halves (its first four
// bytes in lo): the halves are hashed with 32-bit multiplications, so that
// no 64-bit product is needed. The table holds the same words as
// breakWords, each in a slot of its own, and an empty slot holds zero, which
// no folded word equals; so the name is a block tag exactly when its folded
// halves are the ones in their slot, as with isBreakName.
inline constexpr std::uint32_t breakHalvesLowMultiplier = 0x6D2C5929u;
inline constexpr std::uint32_t breakHalvesHighMultiplier = 0xA97B3225u;

constexpr unsigned breakHalvesSlot(std::uint32_t lo, std::uint32_t hi) {
    return static_cast<std::uint32_t>(lo * breakHalvesLowMultiplier +
                                      hi * breakHalvesHighMultiplier) >>
           26;
}

struct BreakHalves {
    std::uint32_t halves[breakWordSlotCount][2];
    bool distinct;
};

constexpr BreakHalves makeBreakHalves() {
    BreakHalves table{};
    table.distinct = true;
    for (const std::uint64_t word : breakWords.words) {
        if (word == 0) continue;
        const auto lo = static_cast<std::uint32_t>(word);
        const auto hi = static_cast<std::uint32_t>(word >> 32);
        std::uint32_t* slot = table.halves[breakHalvesSlot(lo, hi)];
        if (slot[0] != 0) table.distinct = false;
        slot[0] = lo;
        slot[1] = hi;
    }
    return table;
}

inline constexpr BreakHalves breakHalves = makeBreakHalves();
static_assert(breakHalves.distinct, "every block tag of up to eight bytes needs a slot of its own");

inline bool isBreakNameHalves(std::uint32_t lo, std::uint32_t hi) {
    const std::uint32_t foldedLo = lo | static_cast<std::uint32_t>(breakWordFold);
    const std::uint32_t foldedHi = hi | static_cast<std::uint32_t>(breakWordFold);
    const std::uint32_t* slot = breakHalves.halves[breakHalvesSlot(foldedLo, foldedHi)];
    return ((slot[0] ^ foldedLo) | (slot[1] ^ foldedHi)) == 0;
}

}  // namespace

// The first row whose name equals the length-prefixed text exactly (letter
// case counts), or null.
const EntityRow* findEntity(const std::uint8_t* name);

}  // namespace lexivo::html
