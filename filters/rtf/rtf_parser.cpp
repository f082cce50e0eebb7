#include "filters/rtf/rtf_parser.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace lexivo::rtf {

namespace {

// Sixteen bytes at a time. On x86 (both builds: SSE2 is the baseline of
// x86-64 and of the 32-bit target) the compares become a bit mask through
// movemask; elsewhere the compiler's generic vectors stand in.
#if defined(__SSE2__)
using Chunk = __m128i;

inline Chunk load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store16(std::uint8_t* p, Chunk v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// One bit per byte of the chunk: set where the byte stops a text run (line
// break, backslash or brace).
inline std::uint32_t stopBits(Chunk v) {
    const Chunk m = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(10)), _mm_cmpeq_epi8(v, _mm_set1_epi8(13))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(92)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(123)),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8(125)))));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(m));
}

// Set where the byte is not an ASCII letter.
inline std::uint32_t nonLetterBits(Chunk v) {
    const Chunk t = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(32)), _mm_set1_epi8('a'));
    const Chunk letter = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(25)), t);
    return static_cast<std::uint32_t>(_mm_movemask_epi8(letter)) ^ 0xFFFFu;
}

// Set where the byte is neither a digit nor a minus sign.
inline std::uint32_t nonParameterBits(Chunk v) {
    const Chunk t = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const Chunk digit = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t);
    const Chunk m = _mm_or_si128(digit, _mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(m)) ^ 0xFFFFu;
}
// wordHash of the `length` (below 16) letters at the start of v. For ASCII
// letters no partial sum reaches bit 31, so every rotation is a plain shift
// and the hash is the sum of letter k shifted left by length - k. The
// letters are weighted by 2^(16 - k) in two halves of eight and the sum
// shifted back, with no loop over the letters.
inline Chunk firstBytes(Chunk v, std::uint32_t length) {
    const Chunk index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_and_si128(v, _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(length)), index));
}

// Whether two chunks are equal.
inline bool sameChunk(Chunk a, Chunk b) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) == 0xFFFF;
}

// The letters are the first `length` bytes of `kept`, the rest zero.
inline std::uint32_t letterHash(Chunk kept, std::uint32_t length) {
    const Chunk zero = _mm_setzero_si128();
    const Chunk weights = _mm_setr_epi16(256, 128, 64, 32, 16, 8, 4, 2);
    const Chunk front = _mm_madd_epi16(_mm_unpacklo_epi8(kept, zero), weights);
    const Chunk back = _mm_madd_epi16(_mm_unpackhi_epi8(kept, zero), weights);
    Chunk sum = _mm_add_epi32(_mm_slli_epi32(front, 8), back);
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum)) >> (16 - length);
}
#else
using Chunk = std::uint8_t __attribute__((vector_size(16)));

// The first `length` bytes of v, the rest zero.
inline Chunk firstBytes(Chunk v, std::uint32_t length) {
    for (std::uint32_t k = length; k < 16; ++k) {
        v[k] = 0;
    }
    return v;
}

inline bool sameChunk(Chunk a, Chunk b) {
    for (int k = 0; k < 16; ++k) {
        if (a[k] != b[k]) return false;
    }
    return true;
}

inline std::uint32_t letterHash(Chunk kept, std::uint32_t length) {
    std::uint32_t h = 0;
    for (std::uint32_t k = 0; k < length; ++k) {
        h += kept[k];
        h = (h << 1) | (h >> 31);
    }
    return h;
}

inline Chunk load16(const std::uint8_t* p) {
    Chunk v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store16(std::uint8_t* p, Chunk v) { std::memcpy(p, &v, sizeof v); }

template <typename Mask>
inline std::uint32_t bitsOf(const Mask& m) {
    std::uint32_t bits = 0;
    for (int k = 0; k < 16; ++k) {
        bits |= (m[k] != 0 ? 1u : 0u) << k;
    }
    return bits;
}
inline std::uint32_t stopBits(Chunk v) {
    return bitsOf((v == 10) | (v == 13) | (v == 92) | (v == 123) | (v == 125));
}
inline std::uint32_t nonLetterBits(Chunk v) {
    const Chunk folded = v | 32;
    return bitsOf((folded < 'a') | (folded > 'z'));
}
inline std::uint32_t nonParameterBits(Chunk v) {
    return bitsOf(((v < '0') | (v > '9')) & (v != '-'));
}
#endif

// Index of the lowest set bit; the mask is not zero.
inline std::uint32_t lowestBit(std::uint32_t bits) {
    return static_cast<std::uint32_t>(__builtin_ctz(bits));
}

// Number of ordinary text bytes (no line break, backslash or brace) at the
// start of the 16 bytes at p.
inline std::uint32_t ordinaryPrefix(const std::uint8_t* p) {
    const std::uint32_t bits = stopBits(load16(p));
    return bits == 0 ? 16 : lowestBit(bits);
}

// Number of ASCII letters at the start of the 16 bytes at p.
inline std::uint32_t letterPrefix(const std::uint8_t* p) {
    const std::uint32_t bits = nonLetterBits(load16(p));
    return bits == 0 ? 16 : lowestBit(bits);
}

void* defaultAllocate(std::size_t size) { return std::malloc(size); }
void defaultRelease(void* block) { std::free(block); }

MemoryHooks hooks = {defaultAllocate, defaultRelease};

constexpr std::uint32_t maxTokenLength = wordCapacity - 1;
constexpr std::uint32_t maxDigits = digitCapacity - 1;
constexpr int noByte = -1;

// Value of a hexadecimal-escape digit. Any byte is taken: bytes up to "9"
// and from 128 on count from "0", the rest from "a" (case folded), and the
// escape keeps the low 8 bits of whatever the two digits add up to.
inline std::uint32_t hexDigitValue(std::uint8_t c) {
    if (c <= '9' || c >= 128) {
        return static_cast<std::uint32_t>(c) - 48u;
    }
    return static_cast<std::uint32_t>(c | 32) - 87u;
}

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

void doSpecial(RtfStreamState* s, std::uint32_t action) {
    switch (action) {
    case BinaryRun:
        if (s->parameter >= 1) {
            s->byteMode = BytesBinary;
            s->binaryLeft = s->parameter;
        }
        break;
    case HexByte:
        if (!s->discarding) {
            s->byteMode = BytesHex;
        }
        break;
    case IgnorableDestination:
        if (!s->discarding) {
            s->starPending = 1;
        }
        break;
    default:
        break;
    }
}

// Acts on a looked-up word: its row, or null when the word is unknown.
// Returns the byte to emit, or noByte.
inline int actOnWord(RtfStreamState* s, const ControlWord* row) {
    if (row == nullptr) {
        if (s->starPending) {
            s->discarding = 1;
        }
        s->starPending = 0;
        return noByte;
    }
    s->starPending = 0;
    switch (row->kind) {
    case EmitChar:
        // A character produced inside a binary run counts as one byte of it.
        if (s->byteMode == BytesBinary) {
            s->binaryLeft -= 1;
            if (s->binaryLeft <= 0) {
                s->byteMode = BytesPlain;
            }
        }
        return s->discarding ? noByte : static_cast<int>(row->value & 0xFF);
    case SkipGroup:
        s->discarding = 1;
        return noByte;
    case Special:
        doSpecial(s, row->value);
        return noByte;
    default:
        return noByte;
    }
}

// Acts on the word in wordBuffer; returns the byte to emit, or noByte.
int lookupWord(RtfStreamState* s) {
    // The presence table turns most unknown words away before any search.
    return actOnWord(s, findControlWord(s->wordBuffer));
}

// The row of each one-byte name (a control symbol), from controlWords.
struct SymbolRows {
    std::int8_t row[256];
};
constexpr SymbolRows makeSymbolRows() {
    SymbolRows t{};
    for (int c = 0; c < 256; ++c) {
        t.row[c] = -1;
    }
    for (std::size_t k = 0; k < controlWordCount; ++k) {
        const char* name = controlWords[k].name;
        if (name[0] != 0 && name[1] == 0) {
            t.row[static_cast<unsigned char>(name[0])] = static_cast<std::int8_t>(k);
        }
    }
    return t;
}
constexpr SymbolRows symbolRows = makeSymbolRows();

// The row whose name falls in each slot of the presence table, from
// controlWords: -1 for none, -2 where several rows share the slot.
struct SlotRows {
    std::int8_t row[presenceSlots];
};
constexpr SlotRows makeSlotRows() {
    SlotRows t{};
    for (std::size_t k = 0; k < presenceSlots; ++k) {
        t.row[k] = -1;
    }
    for (std::size_t k = 0; k < controlWordCount; ++k) {
        std::int8_t& slot = t.row[wordHash(controlWords[k].name)];
        slot = slot < 0 ? static_cast<std::int8_t>(k) : -2;
    }
    return t;
}
constexpr SlotRows slotRows = makeSlotRows();
static_assert(sizeof(ControlWord{}.name) >= 16, "names are compared sixteen bytes at a time");

// The row named by the `length` letters at p, fewer than sixteen of them, or
// null; reads sixteen bytes at p. A word can only be a row of its own hash
// slot; a name is NUL-padded to its 24 bytes, so sixteen of them compare
// with the word and the zeros after it. Slots of several rows are searched.
const ControlWord* findLongWord(const std::uint8_t* p, std::uint32_t length) {
    const Chunk word = firstBytes(load16(p), length);
    const std::int8_t slot = slotRows.row[letterHash(word, length) % presenceSlots];
    if (slot >= 0) {
        const ControlWord* candidate = &controlWords[slot];
        if (sameChunk(word, load16(reinterpret_cast<const std::uint8_t*>(candidate->name)))) {
            return candidate;
        }
    } else if (slot == -2) {
        char name[32];
        std::memcpy(name, p, 16);
        name[length] = 0;
        return searchControlWords(name);
    }
    return nullptr;
}

// Words of up to eight letters, the common case, are found with less work:
// the letters, read as a little-endian 64-bit number with zeros after the
// word, pick one of 256 slots by a multiplicative hash, and the slot holds
// the one row name of up to eight letters that can fall there, as the same
// kind of number. The multipliers were chosen so that no two such names
// share a slot (checked below), so a word is a row exactly when the numbers
// are equal. An empty slot holds 0, which no word of one letter or more gives.
constexpr std::uint32_t shortWordLetters = 8;
constexpr std::uint32_t shortWordSlots = 256;

constexpr std::uint32_t shortWordSlot(std::uint64_t letters) {
    const auto low = static_cast<std::uint32_t>(letters);
    const auto high = static_cast<std::uint32_t>(letters >> 32);
    return (low * 0x8a9a021fu + high * 0x025b413fu) >> 24;
}

struct ShortWords {
    std::uint64_t name[shortWordSlots];
    std::uint8_t row[shortWordSlots];
    bool distinct;  // no two names share a slot
};

constexpr ShortWords makeShortWords() {
    ShortWords t{};
    t.distinct = true;
    for (std::size_t k = 0; k < controlWordCount; ++k) {
        const char* name = controlWords[k].name;
        std::uint64_t letters = 0;
        std::uint32_t length = 0;
        bool word = true;
        for (; name[length] != 0; ++length) {
            const auto c = static_cast<unsigned char>(name[length]);
            word = word && isLetter[c] != 0;
            if (length < shortWordLetters) {
                letters |= static_cast<std::uint64_t>(c) << (8 * length);
            }
        }
        if (length == 0 || length > shortWordLetters || !word) {
            continue;
        }
        const std::uint32_t slot = shortWordSlot(letters);
        t.distinct = t.distinct && t.name[slot] == 0;
        t.name[slot] = letters;
        t.row[slot] = static_cast<std::uint8_t>(k);
    }
    return t;
}
constexpr ShortWords shortWords = makeShortWords();
static_assert(shortWords.distinct, "two control words share a short-word slot");

// The mask that keeps the first `length` bytes of a 64-bit number, from a
// table: a shift by a variable count is several instructions on the 32-bit
// build.
struct LetterMasks {
    std::uint64_t keep[shortWordLetters + 1];
};
constexpr LetterMasks makeLetterMasks() {
    LetterMasks t{};
    for (std::uint32_t n = 1; n <= shortWordLetters; ++n) {
        t.keep[n] = ~std::uint64_t{0} >> (64 - 8 * n);
    }
    return t;
}
constexpr LetterMasks letterMasks = makeLetterMasks();

// The row named by the `length` letters at p, one to eight of them, or null.
// Reads eight bytes at p.
inline const ControlWord* findShortWord(const std::uint8_t* p, std::uint32_t length) {
    std::uint64_t letters;
    std::memcpy(&letters, p, sizeof letters);
    letters &= letterMasks.keep[length];
    const std::uint32_t slot = shortWordSlot(letters);
    return shortWords.name[slot] == letters ? &controlWords[shortWords.row[slot]] : nullptr;
}

// The parameter of a word whose digits (and minus signs) are the `length`
// bytes at p, fewer than 20 digits: as parameterValue reads them.
std::int32_t parameterOf(const std::uint8_t* p, std::uint32_t length) {
    std::uint64_t value = 0;
    bool negative = false;
    for (std::uint32_t k = 0; k < length; ++k) {
        if (p[k] == '-') {
            negative = true;
        } else {
            value = value * 10 + static_cast<std::uint64_t>(p[k] - '0');
        }
    }
    if (negative) {
        return value >= 0x80000000ull ? INT32_MIN : -static_cast<std::int32_t>(value);
    }
    return value > 0x7FFFFFFFull ? INT32_MAX : static_cast<std::int32_t>(value);
}

// A node comes from the pool while it lasts. Pool nodes are the bottom of the
// group stack: a node is allocated only when all of the pool is in use, and
// all of it stays in use while a node outside it is open or a group is lost
// (a lost group always comes after those), so nodes go back to the pool in
// the order they left it.
inline __attribute__((always_inline)) void pushGroup(RtfStreamState* s) {
    GroupNode* node;
    if (s->poolUsed < groupPoolSize) {
        node = &s->groupPool[s->poolUsed];
        s->poolUsed += 1;
    } else {
        node = s->spareNode;
        if (node != nullptr) {
            s->spareNode = nullptr;
        } else {
            node = static_cast<GroupNode*>(hooks.allocate(sizeof(GroupNode)));
        }
        if (node == nullptr) {
            s->lostGroups += 1;
            return;
        }
    }
    node->next = s->groupTop;
    node->savedDiscarding = s->discarding;
    node->savedByteMode = s->byteMode;
    s->groupTop = node;
    s->byteMode = BytesPlain;
}

// Where braces taken a window at once may have brought poolUsed down to.
inline void noteLowest(RtfStreamState* s, std::int32_t level) {
    const std::uint32_t l = static_cast<std::uint32_t>(level);
    s->lowestDepth = l < s->lowestDepth ? l : s->lowestDepth;
}

// The same for the braces of a window, from the depth before them: the
// lowest level they reach, worked out only when it can be below the one
// noted.
template <typename Win, typename Mask>
inline void noteLowestOf(RtfStreamState* s, std::int32_t depthBefore, Mask braces, Mask close,
                         std::int32_t closes) {
    if (depthBefore - closes >= static_cast<std::int32_t>(s->lowestDepth)) {
        return;
    }
    std::int32_t depth = depthBefore;
    std::int32_t low = depthBefore;
    for (Mask b = braces; b != 0; b &= b - 1) {
        depth += ((close >> Win::lowest(b)) & 1) != 0 ? -1 : 1;
        low = depth < low ? depth : low;
    }
    noteLowest(s, low);
}

inline __attribute__((always_inline)) void popGroup(RtfStreamState* s) {
    GroupNode* node = s->groupTop;
    if (node == nullptr) {
        return;
    }
    if (s->lostGroups > 0) {
        s->lostGroups -= 1;
        return;
    }
    s->discarding = node->savedDiscarding;
    s->byteMode = node->savedByteMode;
    s->groupTop = node->next;
    if (s->poolUsed > 0 && node == &s->groupPool[s->poolUsed - 1]) {
        s->poolUsed -= 1;
        s->lowestDepth = s->poolUsed < s->lowestDepth ? s->poolUsed : s->lowestDepth;
    } else if (s->spareNode == nullptr) {
        s->spareNode = node;
    } else {
        hooks.release(node);
    }
}

// scanRuns looks at the input through a window of one bit per byte in a
// machine word: 64 bytes on x86-64, 32 on the 32-bit build, where wider
// masks would be pairs of registers. A token (backslash, letters, parameter
// bytes, delimiter) is settled from the window's masks alone when all of it
// lies in the window and its letters and parameter bytes each number fewer
// than sixteen; a token that runs past the window's end is taken again by a
// window that starts at its backslash.
using Window = std::size_t;
constexpr std::int32_t windowBytes = 8 * sizeof(Window);
constexpr std::uint32_t tokenLimit = 16;
// Input for one window and for the chunks read from a run's start, which may
// be the window's last byte: two, or a window's worth for a long run.
constexpr std::int32_t runsInputMargin = 2 * windowBytes;
// Output room for the tokens of one window, which is checked once a window:
// the bytes they emit number no more than the input bytes they take, at most
// the window and the four bytes of an escape that starts at its end, and
// the chunks stored at a run go up to 32 bytes or a window's worth past the
// run's start.
constexpr std::uint32_t runsRoomMargin = 2 * windowBytes + 16;
static_assert(runsInputMargin >= windowBytes - 1 + 32 && runsInputMargin >= 2 * windowBytes - 1 &&
              runsRoomMargin >= windowBytes - 1 + 32 && runsRoomMargin >= 2 * windowBytes - 1 &&
              runsRoomMargin >= windowBytes + 4);

inline std::uint32_t lowestWindowBit(Window bits) {
    return static_cast<std::uint32_t>(
        sizeof(Window) > 4 ? __builtin_ctzll(bits) : __builtin_ctz(static_cast<unsigned>(bits)));
}

struct WindowMasks {
    Window stops;       // line breaks, backslashes, braces
    Window nonLetters;  // bytes that are not ASCII letters
    Window nonDigits;   // bytes that are neither digits nor minus signs
    Window spaces;
    // Where the token after a backslash ends, with its letters, parameter
    // and the space that delimits it: the bytes that are neither letters nor
    // parameter bytes nor spaces, and the bytes after spaces. The first one
    // from a word's letters on is where the next token starts, as long as no
    // letter follows its parameter; it is found with one shift and one
    // count, so that the next token waits on little.
    Window ends;
};

inline void setEnds(WindowMasks& m) {
    m.ends = (m.nonLetters & m.nonDigits & ~m.spaces) | (m.spaces << 1);
}

inline WindowMasks windowAt(const std::uint8_t* p) {
    WindowMasks m{0, 0, 0, 0, 0};
    for (std::int32_t k = 0; k < windowBytes; k += 16) {
        const Chunk v = load16(p + k);
        m.stops |= static_cast<Window>(stopBits(v)) << k;
        m.nonLetters |= static_cast<Window>(nonLetterBits(v)) << k;
        m.nonDigits |= static_cast<Window>(nonParameterBits(v)) << k;
#if defined(__SSE2__)
        m.spaces |= static_cast<Window>(static_cast<std::uint32_t>(
                        _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))))
                    << k;
#else
        for (int b = 0; b < 16; ++b) {
            m.spaces |= static_cast<Window>(v[b] == ' ') << (k + b);
        }
#endif
    }
    setEnds(m);
    return m;
}

#if defined(__SSE2__)
// The window's byte classes as bits of one byte, looked up by the byte's low
// and high nibble in two 16-entry tables whose entries are ANDed. Each class
// is a set of high nibbles times a set of low nibbles, so that the AND gives
// exactly the classes of the byte; bytes from 128 on are in none.
enum NibbleClass : std::uint8_t {
    NibbleLineBreak = 0x01,   // high 0, low A or D
    NibbleBackslash = 0x02,   // high 5, low C
    NibbleBrace = 0x04,       // high 7, low B or D
    NibbleLetterLow = 0x08,   // high 4 or 6, low 1 to F
    NibbleLetterHigh = 0x10,  // high 5 or 7, low 0 to A
    NibbleDigit = 0x20,       // high 3, low 0 to 9
    NibbleMinus = 0x40,       // high 2, low D
    NibbleSpace = 0x80,       // high 2, low 0
};
constexpr std::uint8_t nibbleStops = NibbleLineBreak | NibbleBackslash | NibbleBrace;
constexpr std::uint8_t nibbleLetters = NibbleLetterLow | NibbleLetterHigh;
constexpr std::uint8_t nibbleParameter = NibbleDigit | NibbleMinus;

struct NibbleTables {
    std::uint8_t low[16];
    std::uint8_t high[16];
};
constexpr NibbleTables makeNibbleTables() {
    NibbleTables t{};
    for (int n = 0; n < 16; ++n) {
        std::uint8_t low = 0;
        low |= (n == 0xA || n == 0xD) ? NibbleLineBreak : 0;
        low |= n == 0xC ? NibbleBackslash : 0;
        low |= (n == 0xB || n == 0xD) ? NibbleBrace : 0;
        low |= n >= 1 ? NibbleLetterLow : 0;
        low |= n <= 0xA ? NibbleLetterHigh : 0;
        low |= n <= 9 ? NibbleDigit : 0;
        low |= n == 0xD ? NibbleMinus : 0;
        low |= n == 0 ? NibbleSpace : 0;
        t.low[n] = low;
        std::uint8_t high = 0;
        high |= n == 0 ? NibbleLineBreak : 0;
        high |= n == 5 ? NibbleBackslash : 0;
        high |= n == 7 ? NibbleBrace : 0;
        high |= (n == 4 || n == 6) ? NibbleLetterLow : 0;
        high |= (n == 5 || n == 7) ? NibbleLetterHigh : 0;
        high |= n == 3 ? NibbleDigit : 0;
        high |= n == 2 ? (NibbleMinus | NibbleSpace) : 0;
        t.high[n] = high;
    }
    return t;
}
constexpr NibbleTables nibbleTables = makeNibbleTables();

// The nibble lookup agrees with the byte tables for every byte.
constexpr bool nibbleTablesAgree() {
    for (int c = 0; c < 256; ++c) {
        const std::uint8_t cls =
            c >= 128
                ? 0
                : static_cast<std::uint8_t>(nibbleTables.low[c & 15] & nibbleTables.high[c >> 4]);
        if (((cls & nibbleStops) != 0) != (textClass[c] != TextOrdinary) ||
            ((cls & nibbleLetters) != 0) != (isLetter[c] != 0) ||
            ((cls & nibbleParameter) != 0) != (isDigit[c] != 0 || c == '-') ||
            ((cls & NibbleSpace) != 0) != (c == ' ')) {
            return false;
        }
    }
    return true;
}
static_assert(nibbleTablesAgree(), "the nibble tables must give the byte classes");

// The same masks from 32-byte vectors, for processors with AVX2 (chosen at
// run time, see scanRuns below): the classes of 32 bytes from two shuffles.
__attribute__((target("avx2"))) inline WindowMasks windowAtWide(const std::uint8_t* p) {
    const __m256i lowTable = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbleTables.low)));
    const __m256i highTable = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbleTables.high)));
    const __m256i zero = _mm256_setzero_si256();
    WindowMasks m{0, 0, 0, 0, 0};
    for (std::int32_t k = 0; k < windowBytes; k += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
        // A byte from 128 on shuffles to 0 in the low table.
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(15));
        const __m256i cls = _mm256_and_si256(_mm256_shuffle_epi8(lowTable, v),
                                             _mm256_shuffle_epi8(highTable, high));
        const auto none = [&](std::uint8_t classes) __attribute__((target("avx2"))) {
            return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
                _mm256_and_si256(cls, _mm256_set1_epi8(static_cast<char>(classes))), zero)));
        };
        m.stops |= static_cast<Window>(~none(nibbleStops)) << k;
        m.nonLetters |= static_cast<Window>(none(nibbleLetters)) << k;
        m.nonDigits |= static_cast<Window>(none(nibbleParameter)) << k;
        // NibbleSpace is the top bit.
        m.spaces |= static_cast<Window>(static_cast<std::uint32_t>(_mm256_movemask_epi8(cls))) << k;
    }
    setEnds(m);
    return m;
}
#endif

// The text state without binary runs or escapes in progress, a window at a
// time: runs of text go to the output 16 bytes at a time, and a control word
// or symbol with its parameter and delimiter in view is settled at once,
// straight from the input. Does exactly what the byte loop would, and
// leaves as soon as something needs it (a binary run or escape still in
// progress, a long token, too little input or room left) with i at a byte
// the text state is to take. Returns true when the state is to go on in
// ScanWord instead (a backslash that ended a word which started a binary
// run has been consumed).
template <bool Wide>
__attribute__((always_inline)) inline bool scanRunsWith(RtfStreamState* s, const std::uint8_t* in,
                                                        std::int32_t& at, std::int32_t last,
                                                        std::uint8_t* out,
                                                        std::uint32_t& producedAt,
                                                        std::uint32_t room) {
    const std::int32_t end = last + 1;
    std::int32_t i = at;
    std::uint32_t produced = producedAt;
    bool toWord = false;
    while (end - i >= runsInputMargin && room - produced >= runsRoomMargin &&
           s->byteMode == BytesPlain) {
        const std::int32_t base = i;
#if defined(__SSE2__)
        const WindowMasks m = Wide ? windowAtWide(in + base) : windowAt(in + base);
#else
        const WindowMasks m = windowAt(in + base);
#endif
        // The byte mode is plain at the top of this loop: the tokens that
        // leave it (a closing brace, an escape, a binary run) leave the loop.
        while (i - base < windowBytes) {
            const std::uint32_t offset = static_cast<std::uint32_t>(i - base);
            const Window ahead = m.stops >> offset;
            if (ahead == 0) {
                // No stop in the rest of the window: all of it is text.
                const std::int32_t n = windowBytes - static_cast<std::int32_t>(offset);
                if (!s->discarding) {
                    // A window's worth is stored, a fixed number of chunks.
                    for (std::int32_t k = 0; k < windowBytes; k += 16) {
                        store16(out + produced + k, load16(in + i + k));
                    }
                    produced += static_cast<std::uint32_t>(n);
                }
                i += n;
                if constexpr (sizeof(Window) == 4) {
                    // On the 32-bit build, whose windows are half as wide, the
                    // rest of the run is looked for sixteen bytes at a time
                    // with no other masks, so that the next window starts at
                    // its end: that costs less there than whole windows do.
                    while (end - i >= runsInputMargin && room - produced >= runsRoomMargin) {
                        const Chunk v = load16(in + i);
                        const std::uint32_t bits = stopBits(v);
                        const std::uint32_t k = bits == 0 ? 16 : lowestBit(bits);
                        if (!s->discarding) {
                            store16(out + produced, v);
                            produced += k;
                        }
                        i += static_cast<std::int32_t>(k);
                        if (bits != 0) {
                            break;
                        }
                    }
                }
                break;
            }
            const std::uint32_t run = lowestWindowBit(ahead);
            if (!s->discarding) {
                // Runs are mostly short: two chunks are stored whatever the
                // length, and a longer run, which ends in the window, takes
                // the rest of a window's worth, a fixed number of chunks.
                store16(out + produced, load16(in + i));
                store16(out + produced + 16, load16(in + i + 16));
                if (run > 32) {
                    for (std::int32_t k = 32; k < windowBytes; k += 16) {
                        store16(out + produced + k, load16(in + i + k));
                    }
                }
                produced += run;
            }
            i += static_cast<std::int32_t>(run);
            const std::uint8_t c = in[i];
            if (c == '{') {
            openGroup:
                pushGroup(s);
                ++i;
                // A group mostly opens with a control word: taken here, where
                // the branch that tells it has a site of its own.
                if (in[i] == '\\' && i - base < windowBytes - 1) {
                    goto controlWord;
                }
                continue;
            }
            if (c == '}') {
                popGroup(s);
                ++i;
                // Groups mostly close in runs, and a line break of the source
                // often follows: both settled here, as long as the closed
                // groups leave the plain byte mode (a group opened during an
                // escape gives the escape back when it closes).
                while (in[i] == '}' && i - base < windowBytes && s->byteMode == BytesPlain) {
                    popGroup(s);
                    ++i;
                }
                if (textClass[in[i]] == TextLineBreak && i - base < windowBytes &&
                    s->byteMode == BytesPlain) {
                    ++i;
                }
                // And the next group often opens right after.
                if (in[i] == '{' && i - base < windowBytes && s->byteMode == BytesPlain) {
                    goto openGroup;
                }
                if (s->byteMode != BytesPlain) {
                    break;
                }
                continue;
            }
            if (c != '\\') {
                ++i;  // a line break of the source
                continue;
            }
        controlWord:
            const std::uint32_t nameAt = static_cast<std::uint32_t>(i - base) + 1;
            if (nameAt >= windowBytes) {
                break;  // a backslash at the window's end
            }
            const Window ends = m.ends >> nameAt;
            if (ends == 0) {
                // The token runs to the window's end: taken again from a
                // window at the backslash, unless this is one. Otherwise its
                // letters and parameter end in the window.
                if (i == base) {
                    goto leave;
                }
                break;
            }
            const std::uint32_t length = lowestWindowBit(m.nonLetters >> nameAt);
            int emitted;
            if (length == 0) {
                // A control symbol.
                const std::int8_t row = symbolRows.row[in[i + 1]];
                emitted = actOnWord(s, row < 0 ? nullptr : &controlWords[row]);
                out[produced] = static_cast<std::uint8_t>(emitted);
                produced += emitted != noByte ? 1u : 0u;
                i += 2;
                if (s->byteMode == BytesHex && s->hexDigitsLeft == 2 &&
                    textClass[in[i]] == TextOrdinary && textClass[in[i + 1]] == TextOrdinary) {
                    // A whole escape; it is never begun while discarding.
                    const std::uint32_t value =
                        hexDigitValue(in[i]) * 16u + hexDigitValue(in[i + 1]);
                    out[produced++] = static_cast<std::uint8_t>(value & 0xFF);
                    s->hexValue = 0;
                    s->byteMode = BytesPlain;
                    i += 2;
                }
                if (s->byteMode != BytesPlain) {
                    break;
                }
                continue;
            }
            // A control word: its letters, then digits and minus signs.
            if (length >= tokenLimit) {
                goto leave;
            }
            const std::uint32_t digitsAt = nameAt + length;
            const std::uint32_t digits = lowestWindowBit(m.nonDigits >> digitsAt);
            if (digits >= tokenLimit) {
                goto leave;
            }
            const std::uint32_t delimiter = digitsAt + digits;
            const ControlWord* row = length <= shortWordLetters
                                         ? findShortWord(in + base + nameAt, length)
                                         : findLongWord(in + base + nameAt, length);
            if (row == nullptr) {
                // An unknown word, the common case: all it does is end a
                // pending "\*", as actOnWord would.
                s->discarding |= s->starPending;
                s->starPending = 0;
            } else {
                if (row->kind == Special && row->value == BinaryRun) {
                    s->parameter = parameterOf(in + base + digitsAt, digits);
                }
                // There is room for the byte: it is stored whether or not
                // there is one, and counted only when there is.
                emitted = actOnWord(s, row);
                out[produced] = static_cast<std::uint8_t>(emitted);
                produced += emitted != noByte ? 1u : 0u;
            }
            // A space after the word is consumed; a backslash starts the next
            // word in the text state as well, and any other byte is text: the
            // next token starts where the ends mask says, unless a letter
            // follows the parameter, which is text of its own.
            i = base + static_cast<std::int32_t>(nameAt + lowestWindowBit(ends));
            if (((m.nonLetters >> delimiter) & 1) == 0) {
                i = base + static_cast<std::int32_t>(delimiter);
            }
            if (row != nullptr && s->byteMode != BytesPlain) {
                // A binary run begins.
                if (in[base + delimiter] == '\\') {
                    // A new word begins, before the run's data.
                    i = base + static_cast<std::int32_t>(delimiter) + 1;
                    s->negative = 0;
                    s->wordBuffer[0] = 0;
                    s->tokenLength = 0;
                    toWord = true;
                    goto leave;
                }
                break;
            }
            // Words mostly come in runs: the next one is taken here, where
            // the branch that tells it has a site of its own.
            if (in[i] == '\\') {
                goto controlWord;
            }
        }
    }
leave:
    at = i;
    producedAt = produced;
    return toWord;
}

using ScanRuns = bool (*)(RtfStreamState*, const std::uint8_t*, std::int32_t&, std::int32_t,
                          std::uint8_t*, std::uint32_t&, std::uint32_t);

bool scanRunsNarrow(RtfStreamState* s, const std::uint8_t* in, std::int32_t& at, std::int32_t last,
                    std::uint8_t* out, std::uint32_t& producedAt, std::uint32_t room) {
    return scanRunsWith<false>(s, in, at, last, out, producedAt, room);
}

#if defined(__SSE2__)
// The same code with AVX2 masks and the bit instructions of the processors
// that have AVX2.
__attribute__((target("avx2,bmi,bmi2"))) bool scanRunsWide(RtfStreamState* s,
                                                           const std::uint8_t* in, std::int32_t& at,
                                                           std::int32_t last, std::uint8_t* out,
                                                           std::uint32_t& producedAt,
                                                           std::uint32_t room) {
    return scanRunsWith<true>(s, in, at, last, out, producedAt, room);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
#define LEXIVO_RTF_PACKED_SCAN 1
#define LEXIVO_RTF_PACKED_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

// The window of scanPackedWith: 64 bytes with a bit per byte in a 64-bit
// mask on x86-64; 32 bytes and 32-bit masks on 32-bit x86, whose general
// registers hold no 64-bit mask.
#if defined(__x86_64__)
struct PackedWindow {
    using Mask = std::uint64_t;
    using Bytes = __m512i;
    static constexpr unsigned width = 64;
    LEXIVO_RTF_PACKED_TARGET static Bytes load(const std::uint8_t* p) {
        return _mm512_loadu_si512(p);
    }
    LEXIVO_RTF_PACKED_TARGET static Mask equal(Bytes v, char c) {
        return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
    }
    // Bytes from `low` to low + span, as unsigned values.
    LEXIVO_RTF_PACKED_TARGET static Mask within(Bytes v, char low, char span) {
        return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(low)),
                                      _mm512_set1_epi8(span));
    }
    LEXIVO_RTF_PACKED_TARGET static Bytes folded(Bytes v) {
        return _mm512_or_si512(v, _mm512_set1_epi8(32));
    }
    // v with the byte b in the places of `at`.
    LEXIVO_RTF_PACKED_TARGET static Bytes put(Bytes v, Mask at, std::uint8_t b) {
        return _mm512_mask_set1_epi8(v, at, static_cast<char>(b));
    }
    // The bytes of v that keep selects, packed together at o; writes all 64.
    LEXIVO_RTF_PACKED_TARGET static void pack(std::uint8_t* o, Bytes v, Mask keep) {
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, v));
    }
    // Bytes of the 64-byte table t picked by the low six bits of v's bytes.
    LEXIVO_RTF_PACKED_TARGET static Bytes lookup(Bytes v, const std::uint8_t* t) {
        // (Through the masked form, whose other bytes are defined.)
        return _mm512_mask_permutexvar_epi8(_mm512_setzero_si512(), ~Mask(0), v,
                                            _mm512_loadu_si512(t));
    }
    // The bytes k places on, 0 where `keep` is clear.
    LEXIVO_RTF_PACKED_TARGET static Bytes ahead(Bytes v, unsigned k, Mask keep) {
        const Bytes index = _mm512_add_epi8(
            _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
                            45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
                            27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
                            9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
            _mm512_set1_epi8(static_cast<char>(k)));
        return _mm512_mask_permutexvar_epi8(_mm512_setzero_si512(), keep, index, v);
    }
    LEXIVO_RTF_PACKED_TARGET static Bytes bitwiseXor(Bytes a, Bytes b) {
        return _mm512_xor_si512(a, b);
    }
    LEXIVO_RTF_PACKED_TARGET static Bytes shiftRight4(Bytes v) { return _mm512_srli_epi16(v, 4); }
    LEXIVO_RTF_PACKED_TARGET static Mask common(Bytes a, Bytes b) {
        return _mm512_test_epi8_mask(a, b);
    }
    static unsigned lowest(Mask m) { return static_cast<unsigned>(__builtin_ctzll(m)); }
    static unsigned highest(Mask m) { return 63u - static_cast<unsigned>(__builtin_clzll(m)); }
    static unsigned count(Mask m) { return static_cast<unsigned>(__builtin_popcountll(m)); }
};
#else
struct PackedWindow {
    using Mask = std::uint32_t;
    using Bytes = __m256i;
    static constexpr unsigned width = 32;
    LEXIVO_RTF_PACKED_TARGET static Bytes load(const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    LEXIVO_RTF_PACKED_TARGET static Mask equal(Bytes v, char c) {
        return _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8(c));
    }
    LEXIVO_RTF_PACKED_TARGET static Mask within(Bytes v, char low, char span) {
        return _mm256_cmple_epu8_mask(_mm256_sub_epi8(v, _mm256_set1_epi8(low)),
                                      _mm256_set1_epi8(span));
    }
    LEXIVO_RTF_PACKED_TARGET static Bytes folded(Bytes v) {
        return _mm256_or_si256(v, _mm256_set1_epi8(32));
    }
    LEXIVO_RTF_PACKED_TARGET static Bytes put(Bytes v, Mask at, std::uint8_t b) {
        return _mm256_mask_set1_epi8(v, at, static_cast<char>(b));
    }
    LEXIVO_RTF_PACKED_TARGET static void pack(std::uint8_t* o, Bytes v, Mask keep) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_maskz_compress_epi8(keep, v));
    }
    LEXIVO_RTF_PACKED_TARGET static Bytes lookup(Bytes v, const std::uint8_t* t) {
        // The table's halves by bit 5, each by the low five bits.
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 32));
        return _mm256_permutex2var_epi8(low, v, high);
    }
    LEXIVO_RTF_PACKED_TARGET static Bytes ahead(Bytes v, unsigned k, Mask keep) {
        const Bytes index = _mm256_add_epi8(
            _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                             20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31),
            _mm256_set1_epi8(static_cast<char>(k)));
        return _mm256_mask_permutexvar_epi8(_mm256_setzero_si256(), keep, index, v);
    }
    LEXIVO_RTF_PACKED_TARGET static Bytes bitwiseXor(Bytes a, Bytes b) {
        return _mm256_xor_si256(a, b);
    }
    LEXIVO_RTF_PACKED_TARGET static Bytes shiftRight4(Bytes v) { return _mm256_srli_epi16(v, 4); }
    LEXIVO_RTF_PACKED_TARGET static Mask common(Bytes a, Bytes b) {
        return _mm256_test_epi8_mask(a, b);
    }
    static unsigned lowest(Mask m) { return static_cast<unsigned>(__builtin_ctz(m)); }
    static unsigned highest(Mask m) { return 31u - static_cast<unsigned>(__builtin_clz(m)); }
    static unsigned count(Mask m) { return static_cast<unsigned>(__builtin_popcount(m)); }
};
#endif

// scanInput calls the window code only with as much input and room as one
// packed window reads and writes.
static_assert(runsInputMargin >= 2 * static_cast<std::int32_t>(PackedWindow::width) &&
              runsRoomMargin >= PackedWindow::width);

// What the packed windows do with a looked-up word or symbol, by its row
// (index 0 for an unknown one, row + 1 for a row): nothing, emit the row's
// byte, or settle it on its own (every other row: it changes the state).
enum PackedAction : std::uint8_t {
    PackedNothing = 0,
    PackedEmit = 1,
    PackedSettle = 2,
};
struct PackedRows {
    std::uint8_t action[controlWordCount + 1];
    std::uint8_t byte[controlWordCount + 1];
};
constexpr PackedRows makePackedRows() {
    PackedRows t{};
    for (std::size_t k = 0; k < controlWordCount; ++k) {
        const bool emits = controlWords[k].kind == EmitChar;
        t.action[k + 1] = emits ? PackedEmit : PackedSettle;
        t.byte[k + 1] = emits ? static_cast<std::uint8_t>(controlWords[k].value & 0xFF) : 0;
    }
    return t;
}
constexpr PackedRows packedRows = makePackedRows();

constexpr bool namesShorterThanSixteen() {
    for (const ControlWord& row : controlWords) {
        for (std::size_t k = 16; k < sizeof row.name; ++k) {
            if (row.name[k - 1] != 0) return false;
        }
    }
    return true;
}
static_assert(namesShorterThanSixteen(), "a word of sixteen letters or more is never a row");

// The row named by the `length` letters at p, or -1 (as findControlWord
// gives for them, the word cut to 29 letters: no name has sixteen). Reads
// up to sixteen bytes at p.
inline int rowOfLetters(const std::uint8_t* p, std::uint32_t length) {
    if (length <= shortWordLetters) {
        std::uint64_t letters;
        std::memcpy(&letters, p, sizeof letters);
        letters &= letterMasks.keep[length];
        const std::uint32_t slot = shortWordSlot(letters);
        // Without a branch: whether a word is known is hard to foretell.
        const int found = shortWords.name[slot] == letters;
        return ((shortWords.row[slot] + 1) & -found) - 1;
    }
    if (length < tokenLimit) {
        const ControlWord* row = findLongWord(p, length);
        return row == nullptr ? -1 : static_cast<int>(row - controlWords);
    }
    return -1;
}

inline const ControlWord* rowAt(int row) { return row < 0 ? nullptr : &controlWords[row]; }

// What the group stack lets a window do with its braces at once: whether
// it is made of pool nodes alone, with no group lost (then a brace only
// moves poolUsed), and the highest of those nodes that saved another
// state than the current discarding and the plain byte mode (-1 for none):
// the "}" that closes it changes the state.
struct PackedGroups {
    bool inPool;
    std::int32_t floor;
};
inline PackedGroups packedGroupsOf(const RtfStreamState* s) {
    PackedGroups g{false, -1};
    const std::int32_t depth = static_cast<std::int32_t>(s->poolUsed);
    g.inPool =
        s->lostGroups == 0 && s->groupTop == (depth > 0 ? &s->groupPool[depth - 1] : nullptr);
    if (g.inPool) {
        for (std::int32_t level = depth - 1; level >= 0; --level) {
            const GroupNode& node = s->groupPool[level];
            if (node.savedDiscarding != s->discarding || node.savedByteMode != BytesPlain) {
                g.floor = level;
                break;
            }
        }
    }
    return g;
}

// A sieve that turns most unknown words away in the vector unit, all the
// words of a window at once: a byte made of the first four letters of the
// word (letters past its end count nothing), each letter through a table of
// its own, the tables' bytes XORed, picks one of 256 bits. The bits of
// every row named by letters alone are set, so a word whose bit is clear
// is unknown; only the others are looked up. The tables are pseudo-random
// bytes from a seed chosen so that the common control words of word
// processors' RTF, but for those that begin like a row (headery, footery),
// nearly all miss.
constexpr std::uint32_t sieveSeed = 12617;
constexpr std::uint32_t sieveLetters = 4;

struct WordSieve {
    std::uint8_t letter[sieveLetters][64];  // by the letter's low six bits
    // Bit (h >> 6) of present[h & 63] for a sieve byte h; bit[x] picks bit
    // (x >> 2) & 3, as x = h >> 4 gives (its low six bits).
    std::uint8_t present[64];
    std::uint8_t bit[64];
};

constexpr std::uint8_t sieveByte(const WordSieve& t, const char* name) {
    std::uint8_t h = 0;
    for (std::uint32_t k = 0; k < sieveLetters && name[k] != 0; ++k) {
        h ^= t.letter[k][static_cast<unsigned char>(name[k]) & 63];
    }
    return h;
}

constexpr WordSieve makeWordSieve() {
    WordSieve t{};
    std::uint32_t x = sieveSeed;
    for (std::uint32_t k = 0; k < sieveLetters; ++k) {
        for (std::uint32_t j = 0; j < 64; ++j) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            t.letter[k][j] = static_cast<std::uint8_t>(x >> 24);
        }
    }
    for (const ControlWord& row : controlWords) {
        bool letters = row.name[0] != 0;
        for (const char* c = row.name; *c != 0; ++c) {
            letters = letters && isLetter[static_cast<unsigned char>(*c)] != 0;
        }
        if (letters) {
            const std::uint8_t h = sieveByte(t, row.name);
            t.present[h & 63] |= static_cast<std::uint8_t>(1u << (h >> 6));
        }
    }
    for (std::uint32_t j = 0; j < 64; ++j) {
        t.bit[j] = static_cast<std::uint8_t>(1u << ((j >> 2) & 3));
    }
    return t;
}
alignas(64) constexpr WordSieve wordSieve = makeWordSieve();

template <typename Mask>
inline Mask lowBits(unsigned n, unsigned width) {
    return n >= width ? ~Mask(0) : (Mask(1) << n) - 1;
}

// The masks scanPackedWith makes of a window, and where it cuts it.
template <typename Win>
struct PackedTokens {
    using Mask = typename Win::Mask;
    typename Win::Bytes v;
    Mask open, close, space, letter, param, stops, starts;
    Mask words, symbols, braces, text, candidates;
    unsigned cut;
};

// The looked-up words at the backslashes of w, in order: a word that emits
// puts its byte in place of its backslash (marked in emits); a known word
// of any other kind changes the state and is settled on its own. Returns
// the offset of the first such word, or the window's width when none.
template <typename Win>
LEXIVO_RTF_PACKED_TARGET inline unsigned packWords(const std::uint8_t* p, typename Win::Mask w,
                                                   typename Win::Mask letter,
                                                   typename Win::Mask& emits,
                                                   typename Win::Bytes& packed) {
    using Mask = typename Win::Mask;
    for (; w != 0; w &= w - 1) {
        const unsigned k = Win::lowest(w);
        const std::uint32_t length = Win::lowest(static_cast<Mask>(~letter >> (k + 1)));
        const int row = rowOfLetters(p + k + 1, length) + 1;
        const std::uint8_t action = packedRows.action[row];
        if (action == PackedSettle) return k;
        const Mask bit = static_cast<Mask>(action) << k;
        emits |= bit;
        packed = Win::put(packed, bit, packedRows.byte[row]);
    }
    return Win::width;
}

// The same for the control symbols at the backslashes of y. An escape whose
// two digits are ordinary bytes before the cut is taken whole: it emits its
// byte, its digits are marked in hexDigits, and the byte mode stays plain;
// any other escape is settled on its own.
template <typename Win>
LEXIVO_RTF_PACKED_TARGET inline unsigned packSymbols(const RtfStreamState* s, const std::uint8_t* p,
                                                     typename Win::Mask y, typename Win::Mask stops,
                                                     unsigned cut, typename Win::Mask& emits,
                                                     typename Win::Bytes& packed,
                                                     typename Win::Mask& hexDigits) {
    using Mask = typename Win::Mask;
    for (; y != 0; y &= y - 1) {
        const unsigned k = Win::lowest(y);
        const int row = symbolRows.row[p[k + 1]] + 1;
        std::uint8_t action = packedRows.action[row];
        std::uint8_t byte = packedRows.byte[row];
        if (p[k + 1] == '\'') {
            action = PackedSettle;
            if (s->hexDigitsLeft == 2 && k + 3 < cut && ((stops >> (k + 2)) & 3) == 0) {
                action = PackedEmit;
                byte = static_cast<std::uint8_t>(
                    (hexDigitValue(p[k + 2]) * 16u + hexDigitValue(p[k + 3])) & 0xFF);
                hexDigits |= Mask(3) << (k + 2);
            }
        }
        if (action == PackedSettle) return k;
        const Mask bit = static_cast<Mask>(action) << k;
        emits |= bit;
        packed = Win::put(packed, bit, byte);
    }
    return Win::width;
}

// One window of scanPackedWith settled in stretches (see there), from the
// masks it made: the kept bytes packed at o; returns how many. next is set
// to where the next window starts, and leave when scanInput is to take the
// byte there. Out of line: the common window does without it.
template <typename Win>
LEXIVO_RTF_PACKED_TARGET __attribute__((noinline)) std::uint32_t settleStretches(
    RtfStreamState* s, const std::uint8_t* p, const PackedTokens<Win>& t, std::uint8_t* o,
    unsigned& next, bool& leave) {
    using Mask = typename Win::Mask;
    constexpr unsigned W = Win::width;
    const typename Win::Bytes v = t.v;
    const Mask open = t.open, close = t.close, space = t.space, letter = t.letter;
    const Mask param = t.param, stops = t.stops, starts = t.starts, words = t.words;
    const Mask symbols = t.symbols, braces = t.braces, text = t.text, candidates = t.candidates;
    const unsigned cut = t.cut;
    const Mask below = lowBits<Mask>(cut, W);
    PackedGroups groups = packedGroupsOf(s);
    next = cut;
    leave = false;
    typename Win::Bytes packed = v;
    Mask keep = 0;
    Mask hexDigits = 0;  // the digits of escapes taken whole
    unsigned from = 0;
    while (from < cut) {
        const Mask stretch = below & ~lowBits<Mask>(from, W);
        unsigned stop = cut;  // the token or brace that ends the stretch
        Mask emits = 0;
        if (!s->discarding) {
            if (s->starPending) {
                // The next word or symbol ends the pending "\*".
                const Mask t = starts & stretch;
                if (t != 0) {
                    stop = Win::lowest(t);
                }
            }
            const unsigned word = packWords<Win>(p, candidates & stretch & lowBits<Mask>(stop, W),
                                                 letter, emits, packed);
            if (word != W) stop = word;
            const unsigned symbol =
                packSymbols<Win>(s, p, symbols & stretch & lowBits<Mask>(stop, W), stops, cut,
                                 emits, packed, hexDigits);
            if (symbol != W) stop = symbol;
        } else {
            // Discarding: starPending is clear (it is set only while not
            // discarding, and a word that starts discarding clears it),
            // and of the words only "\bin" does anything.
            const Mask bins = words & stretch & (Win::equal(v, 'b') >> 1) &
                              (Win::equal(v, 'i') >> 2) & (Win::equal(v, 'n') >> 3) &
                              (~letter >> 4);
            if (bins != 0) {
                stop = Win::lowest(bins);
            }
        }
        const Mask braceStretch = braces & stretch & lowBits<Mask>(stop, W);
        if (braceStretch != 0) {
            const std::int32_t depthBefore = static_cast<std::int32_t>(s->poolUsed);
            const std::int32_t opens = static_cast<std::int32_t>(Win::count(braceStretch & open));
            const std::int32_t closes = static_cast<std::int32_t>(Win::count(braceStretch & close));
            if (!groups.inPool) {
                stop = Win::lowest(braceStretch);
            } else if (depthBefore - closes > groups.floor &&
                       depthBefore + opens <= static_cast<std::int32_t>(groupPoolSize)) {
                // However the braces come, none of them closes the
                // floor's node or needs a node past the pool. The nodes
                // left open from the lowest level reached up are as
                // pushGroup writes them; so are those below it, down to
                // the floor, which are written again with the values
                // they hold.
                const std::int32_t depth = depthBefore + opens - closes;
                for (std::int32_t level = depthBefore - closes; level < depth; ++level) {
                    GroupNode& node = s->groupPool[level];
                    node.next = level > 0 ? &s->groupPool[level - 1] : nullptr;
                    node.savedDiscarding = s->discarding;
                    node.savedByteMode = BytesPlain;
                }
                noteLowestOf<Win>(s, depthBefore, braceStretch, close, closes);
                s->poolUsed = static_cast<std::uint32_t>(depth);
                s->groupTop = depth > 0 ? &s->groupPool[depth - 1] : nullptr;
            } else {
                // Every node opened here saves the current state, and
                // every node closed here saved it too, down to the floor.
                std::int32_t depth = depthBefore;
                std::int32_t bottom = depth;
                for (Mask b = braceStretch; b != 0; b &= b - 1) {
                    const unsigned k = Win::lowest(b);
                    const std::int32_t then =
                        depth + 1 - 2 * static_cast<std::int32_t>((close >> k) & 1);
                    if (then == groups.floor || then > static_cast<std::int32_t>(groupPoolSize)) {
                        stop = k;
                        break;
                    }
                    depth = then;
                    bottom = then < bottom ? then : bottom;
                }
                for (std::int32_t level = bottom; level < depth; ++level) {
                    GroupNode& node = s->groupPool[level];
                    node.next = level > 0 ? &s->groupPool[level - 1] : nullptr;
                    node.savedDiscarding = s->discarding;
                    node.savedByteMode = BytesPlain;
                }
                noteLowest(s, bottom);
                if (depth != depthBefore) {
                    s->poolUsed = static_cast<std::uint32_t>(depth);
                    s->groupTop = depth > 0 ? &s->groupPool[depth - 1] : nullptr;
                }
            }
        }
        if (!s->discarding) {
            keep |= ((text & ~hexDigits) | emits) & stretch & lowBits<Mask>(stop, W);
        }
        // Escapes after the stop are looked at again by the next stretch.
        hexDigits &= lowBits<Mask>(stop, W);
        if (stop >= cut) {
            break;
        }
        // The token or brace at stop, on its own.
        const Mask bit = Mask(1) << stop;
        if ((braces & bit) != 0) {
            if ((open & bit) != 0) {
                pushGroup(s);
            } else {
                popGroup(s);
            }
            from = stop + 1;
            groups = packedGroupsOf(s);
            if (s->byteMode != BytesPlain) {
                // A group opened during an escape gives it back.
                next = from;
                leave = true;
                break;
            }
            continue;
        }
        int emitted;
        if ((words & bit) != 0) {
            const std::uint32_t length = Win::lowest(static_cast<Mask>(~letter >> (stop + 1)));
            const int row = rowOfLetters(p + stop + 1, length);
            const ControlWord* found = rowAt(row);
            if (found != nullptr && found->kind == Special && found->value == BinaryRun) {
                // The byte loop reads the parameter and the run.
                next = stop;
                leave = true;
                break;
            }
            const unsigned digitsAt = stop + 1 + length;
            const unsigned delimiter =
                digitsAt + Win::lowest(static_cast<Mask>(~param >> digitsAt));
            emitted = actOnWord(s, found);
            from = delimiter + static_cast<unsigned>((space >> delimiter) & 1);
        } else {
            emitted = actOnWord(s, rowAt(symbolRows.row[p[stop + 1]]));
            from = stop + 2;
            if (s->byteMode == BytesHex) {
                if (s->hexDigitsLeft == 2 && stop + 3 < cut && ((stops >> (stop + 2)) & 3) == 0) {
                    emitted = static_cast<int>(
                        (hexDigitValue(p[stop + 2]) * 16u + hexDigitValue(p[stop + 3])) & 0xFF);
                    s->byteMode = BytesPlain;
                    from = stop + 4;
                } else {
                    // The byte loop takes the digits.
                    next = from;
                    leave = true;
                    break;
                }
            }
        }
        if (emitted != noByte) {
            packed = Win::put(packed, bit, static_cast<std::uint8_t>(emitted));
            keep |= bit;
        }
        groups = packedGroupsOf(s);
    }
    Win::pack(o, packed, keep);
    return Win::count(keep);
}

// The text state in the plain byte mode a window at a time, for processors
// with AVX-512 byte compression (checked at run time). The window's byte
// classes give, as bit masks, what the byte loop would make of each byte:
//
// - every backslash that is not the symbol of the one before it starts a
//   token (a backslash run's odd members are symbols);
// - a token is a word when a letter follows its backslash: the letters,
//   then the digits and minus signs of its parameter (the end of each run
//   found by one addition, whose carry runs through it), then a space that
//   is consumed; otherwise a symbol of two bytes, four for a hexadecimal
//   escape with two ordinary digits when not discarding;
// - braces and line breaks outside tokens, and text: every other byte.
//
// The window is then settled in stretches of one state each (at once, when
// nothing in it changes the state: the common window). While not
// discarding, a stretch keeps its text, and the words and symbols that
// emit put their byte in place of their backslash; unknown words do
// nothing, and only the words that pass the word sieve are looked up;
// braces only move the depth in the pool, and the nodes left open are
// written as pushGroup would have written them, since every one of them
// saves the same state. While discarding, a stretch keeps nothing: only
// its braces count (no word or symbol changes the state then but "\bin",
// which the byte loop takes, and "\*" sets no pending star). A stretch
// ends at the first token or brace that changes the state: "\*", a word
// after it, a word that starts discarding, a "}" that closes a group whose
// node saved another state, a brace the pool cannot take; that one is
// settled on its own, with the state block's own operations, and
// the next stretch starts after it. The kept bytes of the whole window go
// out through one compression.
//
// A token that runs past the window's end starts the next window. The
// window ends early, with i at a byte the text state is to take, where
// the byte loop must go on: a binary run, an escape that does not end in
// the window, a "}" that gives an escape back; scanInput takes it there.
template <typename Win>
LEXIVO_RTF_PACKED_TARGET bool scanPackedWith(RtfStreamState* s, const std::uint8_t* in,
                                             std::int32_t& at, std::int32_t last, std::uint8_t* out,
                                             std::uint32_t& producedAt, std::uint32_t room) {
    using Mask = typename Win::Mask;
    constexpr unsigned W = Win::width;
    constexpr std::int32_t span = static_cast<std::int32_t>(W);
    const std::int32_t end = last + 1;
    std::int32_t i = at;
    std::uint32_t produced = producedAt;
    PackedGroups groups = packedGroupsOf(s);
    // A window reads twice its width (a word's letters are read sixteen
    // bytes at a time) and writes its width of output, of which it counts
    // at most as many bytes as it has taken.
    while (end - i >= 2 * span && room - produced >= W && s->byteMode == BytesPlain) {
        const std::uint8_t* const p = in + i;
        const typename Win::Bytes v = Win::load(p);
        const Mask backslash = Win::equal(v, '\\');
        const Mask open = Win::equal(v, '{');
        const Mask close = Win::equal(v, '}');
        const Mask lineBreak = Win::equal(v, 10) | Win::equal(v, 13);
        const Mask space = Win::equal(v, ' ');
        const Mask letter = Win::within(Win::folded(v), 'a', 25);
        const Mask param = Win::within(v, '0', 9) | Win::equal(v, '-');
        const Mask stops = backslash | open | close | lineBreak;

        Mask starts = backslash;
        if ((backslash & (backslash << 1)) != 0) {
            // A run of backslashes: each start takes the byte after it.
            starts = 0;
            for (Mask rest = backslash; rest != 0;) {
                const unsigned k = Win::lowest(rest);
                starts |= Mask(1) << k;
                rest &= ~(Mask(3) << k);
            }
        }
        const Mask wordStarts = starts & (letter >> 1);
        const Mask letterEnds = (letter + (wordStarts << 1)) & ~letter;
        const Mask paramEnds = (param + letterEnds) & ~param;
        // The last token may run past the window: a word whose letters or
        // parameter reach its end, a symbol in its last three bytes.
        unsigned cut = W;
        if (starts != 0) {
            const unsigned final = Win::highest(starts);
            // (A word's parameter ends after its backslash, which may be
            // where the word before it ends.)
            const bool whole =
                ((wordStarts >> final) & 1) != 0 ? (paramEnds >> (final + 1)) != 0 : final + 3 < W;
            if (!whole) {
                cut = final;
            }
        }
        if (cut == 0) {
            break;  // a token longer than a window: the byte loop's
        }
        const Mask below = lowBits<Mask>(cut, W);
        const Mask words = wordStarts & below;
        const Mask symbols = starts & ~wordStarts & below;
        const Mask symbolBytes = symbols << 1;
        // The bytes of the tokens below the cut: each word from its
        // backslash to its parameter's end, and the space after that.
        const Mask taken = (paramEnds - words) | (paramEnds & space) | symbols | symbolBytes;
        const Mask braces = (open | close) & ~symbolBytes & below;
        const Mask text = ~(taken | open | close | lineBreak) & below;
        // The words that pass the sieve: the byte of each word's letters,
        // the k-th of them taken from k places on where the word has k
        // letters.
        Mask candidates = 0;
        if (words != 0) {
            const Mask wordLetters = letterEnds - (wordStarts << 1);
            Mask reach = wordLetters;
            typename Win::Bytes h = Win::ahead(Win::lookup(v, wordSieve.letter[0]), 1, reach >> 1);
            for (unsigned k = 2; k <= sieveLetters; ++k) {
                reach &= wordLetters >> (k - 1);
                h = Win::bitwiseXor(
                    h, Win::ahead(Win::lookup(v, wordSieve.letter[k - 1]), k, reach >> 1));
            }
            candidates = words & Win::common(Win::lookup(h, wordSieve.present),
                                             Win::lookup(Win::shiftRight4(h), wordSieve.bit));
        }

        const PackedTokens<Win> tokens{v,      open,  close,   space,  letter, param,      stops,
                                       starts, words, symbols, braces, text,   candidates, cut};
        if (!s->discarding && !s->starPending && groups.inPool) {
            // The common window: nothing in it changes the state. Only its
            // words that pass the sieve are looked up; those that emit, and
            // the symbols that do, put their byte in place of their
            // backslash. Nothing is changed before all of it is known to be
            // so.
            typename Win::Bytes packed = v;
            Mask emits = 0;
            Mask hexDigits = 0;
            const bool plain =
                packWords<Win>(p, candidates, letter, emits, packed) == W &&
                packSymbols<Win>(s, p, symbols, stops, cut, emits, packed, hexDigits) == W;
            const std::int32_t depthBefore = static_cast<std::int32_t>(s->poolUsed);
            const std::int32_t opens = static_cast<std::int32_t>(Win::count(braces & open));
            const std::int32_t closes = static_cast<std::int32_t>(Win::count(braces & close));
            if (plain && depthBefore - closes > groups.floor &&
                depthBefore + opens <= static_cast<std::int32_t>(groupPoolSize)) {
                // As in settleStretches: the nodes from the lowest level the
                // braces may reach up to the depth they leave are written as
                // pushGroup writes them, or again with the values they hold.
                const std::int32_t depth = depthBefore + opens - closes;
                for (std::int32_t level = depthBefore - closes; level < depth; ++level) {
                    GroupNode& node = s->groupPool[level];
                    node.next = level > 0 ? &s->groupPool[level - 1] : nullptr;
                    node.savedDiscarding = 0;
                    node.savedByteMode = BytesPlain;
                }
                noteLowestOf<Win>(s, depthBefore, braces, close, closes);
                s->poolUsed = static_cast<std::uint32_t>(depth);
                s->groupTop = depth > 0 ? &s->groupPool[depth - 1] : nullptr;
                const Mask keep = (text & ~hexDigits) | emits;
                Win::pack(out + produced, packed, keep);
                produced += Win::count(keep);
                i += static_cast<std::int32_t>(cut);
                continue;
            }
        }
        unsigned next;
        bool leave;
        produced += settleStretches<Win>(s, p, tokens, out + produced, next, leave);
        groups = packedGroupsOf(s);
        i += static_cast<std::int32_t>(next);
        if (leave) {
            break;
        }
    }
    at = i;
    producedAt = produced;
    return false;
}

LEXIVO_RTF_PACKED_TARGET bool scanRunsPacked(RtfStreamState* s, const std::uint8_t* in,
                                             std::int32_t& at, std::int32_t last, std::uint8_t* out,
                                             std::uint32_t& producedAt, std::uint32_t room) {
    return scanPackedWith<PackedWindow>(s, in, at, last, out, producedAt, room);
}
#endif

bool processorHasWide() {
#if defined(__SSE2__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

bool processorHasPacked() {
#if defined(LEXIVO_RTF_PACKED_SCAN)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

ScanRuns chooseScanRuns(bool packed, bool wide) {
#if defined(LEXIVO_RTF_PACKED_SCAN)
    if (packed && processorHasPacked()) {
        return scanRunsPacked;
    }
#endif
#if defined(__SSE2__)
    if (wide && processorHasWide()) {
        return scanRunsWide;
    }
#endif
    return scanRunsNarrow;
}

// Chosen once, when the library is loaded; the tests switch either kind of
// wider window off.
bool packedScanOn = true;
bool wideScanOn = true;
ScanRuns scanRuns = chooseScanRuns(packedScanOn, wideScanOn);

}  // namespace

void initStream(RtfStreamState* s) {
    s->hexDigitsLeft = 2;
    s->lastIndex = -1;
    const bool ownAllocator = hooks.allocate == defaultAllocate && hooks.release == defaultRelease;
    s->poolUsed = ownAllocator ? 0 : groupPoolSize;
}

// The byte loop. Each of the three scanner states is a loop of its own, and
// a change of state jumps straight into the loop of the new state; the state
// is stored back only when the loop stops, at the end of the block or when
// the output is full. Before any byte is processed there must be room for
// one more output byte, since processing one byte emits at most one.
void scanInput(RtfStreamState* s, std::uint32_t room) {
    std::uint8_t* const out = s->outBuffer;
    std::uint32_t produced = *s->outCount;
    const std::uint8_t* const in = s->inputBlock;
    const std::int32_t last = s->lastIndex;
    std::int32_t i = s->scanIndex;
    std::uint32_t state = s->scanState;
    int emitted = noByte;

    switch (state) {
    case ScanWord:
        goto word;
    case ScanParameter:
        goto parameter;
    default:
        goto text;
    }

text:
    while (i <= last) {
        if (produced >= room) {
            break;
        }
        if (s->byteMode == BytesPlain && last + 1 - i >= runsInputMargin &&
            room - produced >= runsRoomMargin) {
            const std::int32_t from = i;
            if (scanRuns(s, in, i, last, out, produced, room)) {
                goto word;
            }
            if (i != from) {
                continue;
            }
            // A token too long for the fast way: this byte goes the slow way.
        }
        if (s->byteMode == BytesBinary) {
            // The run's bytes are data, whatever they are.
            std::int32_t n = last - i + 1;
            if (n > s->binaryLeft) {
                n = s->binaryLeft;
            }
            if (!s->discarding) {
                if (static_cast<std::uint32_t>(n) > room - produced) {
                    n = static_cast<std::int32_t>(room - produced);
                }
                std::memcpy(out + produced, in + i, static_cast<std::size_t>(n));
                produced += static_cast<std::uint32_t>(n);
            }
            s->binaryLeft -= n;
            if (s->binaryLeft <= 0) {
                s->byteMode = BytesPlain;
            }
            i += n;
            continue;
        }
        const std::uint8_t c = in[i];
        switch (textClass[c]) {
        case TextLineBreak:
            ++i;
            continue;
        case TextBackslash:
            ++i;
            s->negative = 0;
            s->wordBuffer[0] = 0;
            s->tokenLength = 0;
            goto word;
        case TextOpen:
            pushGroup(s);
            ++i;
            continue;
        case TextClose:
            popGroup(s);
            ++i;
            continue;
        default:
            break;
        }
        if (s->byteMode == BytesPlain) {
            // A run of ordinary text: copied, or skipped when discarding.
            // Sixteen bytes are looked at, and copied, at a time; the copy
            // may run past the end of the run, but never past the room.
            if (s->discarding) {
                std::int32_t j = i + 1;
                while (j + 16 <= last + 1) {
                    const std::uint32_t n = ordinaryPrefix(in + j);
                    j += static_cast<std::int32_t>(n);
                    if (n < 16) {
                        goto skipped;
                    }
                }
                while (j <= last && textClass[in[j]] == TextOrdinary) {
                    ++j;
                }
            skipped:
                i = j;
                continue;
            }
            std::int32_t end = last + 1;
            if (static_cast<std::uint32_t>(end - i) > room - produced) {
                end = i + static_cast<std::int32_t>(room - produced);
            }
            std::uint8_t* const base = out + produced - i;  // base + k receives in[k]
            std::int32_t j = i;
            while (j + 16 <= end) {
                std::memcpy(base + j, in + j, 16);
                const std::uint32_t n = ordinaryPrefix(in + j);
                j += static_cast<std::int32_t>(n);
                if (n < 16) {
                    goto copied;
                }
            }
            for (; j < end && textClass[in[j]] == TextOrdinary; ++j) {
                base[j] = in[j];
            }
        copied:
            // c is ordinary, so the run holds at least c: j > i.
            produced += static_cast<std::uint32_t>(j - i);
            i = j;
            continue;
        }
        // A digit of a hexadecimal escape.
        s->hexValue = s->hexValue * 16u + hexDigitValue(c);
        s->hexDigitsLeft -= 1;
        if (s->hexDigitsLeft == 0) {
            if (!s->discarding) {
                out[produced++] = static_cast<std::uint8_t>(s->hexValue & 0xFF);
            }
            s->hexDigitsLeft = 2;
            s->hexValue = 0;
            s->byteMode = BytesPlain;
        }
        ++i;
    }
    state = ScanText;
    goto done;

word:
    while (i <= last) {
        if (produced >= room) {
            break;
        }
        const std::uint8_t c = in[i];
        if (isLetter[c]) {
            std::uint32_t length = s->tokenLength;
            char* const name = s->wordBuffer;
            if (length == 0 && i + 16 <= last + 1) {
                // The common case: a whole word of fewer than 16 letters in
                // view. Sixteen bytes are copied; the NUL that ends the word
                // is stored over the first byte after it.
                const std::uint32_t n = letterPrefix(in + i);
                if (n < 16) {
                    std::memcpy(name, in + i, 16);
                    s->tokenLength = n;
                    i += static_cast<std::int32_t>(n);
                    continue;
                }
            }
            do {
                name[length] = static_cast<char>(in[i]);
                if (length < maxTokenLength) {
                    length += 1;
                }
                ++i;
            } while (i <= last && isLetter[in[i]]);
            s->tokenLength = length;
            continue;
        }
        if (s->tokenLength == 0) {
            // A control symbol: the one byte after the backslash.
            s->wordBuffer[0] = static_cast<char>(c);
            s->wordBuffer[1] = 0;
            emitted = lookupWord(s);
            if (emitted != noByte) {
                out[produced++] = static_cast<std::uint8_t>(emitted);
            }
            ++i;
            if (s->byteMode == BytesHex && !s->discarding && s->hexDigitsLeft == 2 &&
                produced < room && i + 1 <= last && textClass[in[i]] == TextOrdinary &&
                textClass[in[i + 1]] == TextOrdinary) {
                // A whole escape in view: its two digits need no trip
                // through the text state.
                const std::uint32_t value = hexDigitValue(in[i]) * 16u + hexDigitValue(in[i + 1]);
                out[produced++] = static_cast<std::uint8_t>((s->hexValue * 256u + value) & 0xFF);
                s->hexValue = 0;
                s->byteMode = BytesPlain;
                i += 2;
            }
            goto text;
        }
        s->wordBuffer[s->tokenLength] = 0;
        if (c == ' ' || c == '\\') {
            s->parameter = 0;
            emitted = lookupWord(s);
            if (emitted != noByte) {
                out[produced++] = static_cast<std::uint8_t>(emitted);
            }
            ++i;
            if (c == ' ') {
                goto text;  // the space is consumed
            }
            s->wordBuffer[0] = 0;  // a new control word begins
            s->tokenLength = 0;
            continue;
        }
        // The byte begins or ends the parameter: scanned again there.
        s->digitBuffer[0] = 0;
        s->tokenLength = 0;
        goto parameter;
    }
    state = ScanWord;
    goto done;

parameter:
    while (i <= last) {
        if (produced >= room) {
            break;
        }
        const std::uint8_t c = in[i];
        if (c == '-') {
            s->negative = 1;
            ++i;
            continue;
        }
        if (isDigit[c]) {
            std::uint32_t length = s->tokenLength;
            char* const digits = s->digitBuffer;
            do {
                digits[length] = static_cast<char>(in[i]);
                if (length < maxDigits) {
                    length += 1;
                }
                ++i;
            } while (i <= last && isDigit[in[i]]);
            s->tokenLength = length;
            continue;
        }
        s->digitBuffer[s->tokenLength] = 0;
        s->parameter = parameterValue(s);
        emitted = lookupWord(s);
        if (emitted != noByte) {
            out[produced++] = static_cast<std::uint8_t>(emitted);
        }
        if (c == '\\') {
            ++i;
            s->negative = 0;
            s->wordBuffer[0] = 0;
            s->tokenLength = 0;
            goto word;
        }
        if (c == ' ') {
            ++i;  // the space is consumed
        }
        goto text;  // any other delimiter is text of its own
    }
    state = ScanParameter;

done:
    s->scanState = state;
    s->scanIndex = i;
    *s->outCount = produced;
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

bool wideScanSupported() { return processorHasWide(); }

bool setWideScan(bool on) {
    const bool wasOn = wideScanOn;
    wideScanOn = on;
    scanRuns = chooseScanRuns(packedScanOn, wideScanOn);
    return wasOn;
}

bool packedScanSupported() { return processorHasPacked(); }

bool setPackedScan(bool on) {
    const bool wasOn = packedScanOn;
    packedScanOn = on;
    scanRuns = chooseScanRuns(packedScanOn, wideScanOn);
    return wasOn;
}

}  // namespace lexivo::rtf
