// What the RTF byte loop and its window scanners share: the actions of
// control words and symbols, the lookup of a word's row, the group stack,
// and the entry points of the window scanners, one for each vector width
// (rtf_scan_128.cpp, rtf_scan_256.cpp, rtf_scan_512.cpp), of which
// rtf_parser.cpp picks one when the library is loaded.
//
// The functions here have internal linkage, as those of rtf_chunk.h do:
// each scanner file compiles its own copy with its own instruction set.
#pragma once

#include <cstdint>
#include <cstring>

#include "filters/rtf/rtf_chunk.h"
#include "filters/rtf/rtf_parser.h"
#include "filters/rtf/rtf_tables.h"

namespace lexivo::rtf {

// The row named `name`, searched among all rows: for a word whose hash slot
// several rows share. Out of line, in the baseline instruction set.
const ControlWord* searchSharedSlot(const char* name);

// The lookup tables of words and symbols, built from controlWords in
// rtf_tables.cpp: data, which every scanner file reads from one copy.

// The row of each one-byte name (a control symbol), -1 for none.
struct SymbolRows {
    std::int8_t row[256];
};
extern const SymbolRows symbolRows;

// The row whose name falls in each slot of the presence table: -1 for
// none, -2 where several rows share the slot.
struct SlotRows {
    std::int8_t row[presenceSlots];
};
extern const SlotRows slotRows;
static_assert(sizeof(ControlWord{}.name) >= 16, "names are compared sixteen bytes at a time");

// Words of up to eight letters, the common case, are found with less work:
// the letters, read as a little-endian 64-bit number with zeros after the
// word, pick one of 256 slots by a multiplicative hash (shortWordSlot), and
// the slot holds the one row name of up to eight letters that can fall
// there, as the same kind of number. The multipliers were chosen so that no
// two such names share a slot (checked where the table is built), so a
// word is a row exactly when the numbers are equal. An empty slot holds 0,
// which no word of one letter or more gives.
inline constexpr std::uint32_t shortWordLetters = 8;
inline constexpr std::uint32_t shortWordSlots = 256;

struct ShortWords {
    std::uint64_t name[shortWordSlots];
    std::uint8_t row[shortWordSlots];
    bool distinct;  // no two names share a slot
};
extern const ShortWords shortWords;

// The mask that keeps the first `length` bytes of a 64-bit number, from a
// table: a shift by a variable count is several instructions on the 32-bit
// build.
struct LetterMasks {
    std::uint64_t keep[shortWordLetters + 1];
};
extern const LetterMasks letterMasks;

// A window scanner: the text state without binary runs or escapes in
// progress, a window at a time. Does exactly what the byte loop would, and
// leaves as soon as something needs it (a binary run or escape still in
// progress, a long token, too little input or room left) with `at` at a
// byte the text state is to take. Called only with runsInputMargin bytes
// of input from `at` on and runsRoomMargin bytes of room. Returns true when
// the state is to go on in ScanWord instead (a backslash that ended a word
// which started a binary run has been consumed).
using ScanRuns = bool (*)(RtfStreamState* s, const std::uint8_t* in, std::int32_t& at,
                          std::int32_t last, std::uint8_t* out, std::uint32_t& producedAt,
                          std::uint32_t room);

// 16-byte chunks: SSE2 on x86, the compiler's generic vectors elsewhere.
bool scanRuns128(RtfStreamState* s, const std::uint8_t* in, std::int32_t& at, std::int32_t last,
                 std::uint8_t* out, std::uint32_t& producedAt, std::uint32_t room);
// The same code over AVX2 masks and BMI (x86 only).
bool scanRuns256(RtfStreamState* s, const std::uint8_t* in, std::int32_t& at, std::int32_t last,
                 std::uint8_t* out, std::uint32_t& producedAt, std::uint32_t room);
// Windows settled from AVX-512 bit masks, kept bytes packed by byte
// compression (x86 only).
bool scanRuns512(RtfStreamState* s, const std::uint8_t* in, std::int32_t& at, std::int32_t last,
                 std::uint8_t* out, std::uint32_t& producedAt, std::uint32_t room);

// For the small steps of the scanners' loops, which are written apart to be
// read apart but are to cost no call.
#define LEXIVO_RTF_INLINE inline __attribute__((always_inline))

namespace {

constexpr int noByte = -1;

// After a backslash: a control word or symbol begins.
inline void beginWord(RtfStreamState* s) {
    s->negative = 0;
    s->wordBuffer[0] = 0;
    s->tokenLength = 0;
}

// Value of a hexadecimal-escape digit. Any byte is taken: bytes up to "9"
// and from 128 on count from "0", the rest from "a" (case folded), and the
// escape keeps the low 8 bits of whatever the two digits add up to.
inline std::uint32_t hexDigitValue(std::uint8_t c) {
    if (c <= '9' || c >= 128) {
        return static_cast<std::uint32_t>(c) - 48u;
    }
    return static_cast<std::uint32_t>(c | 32) - 87u;
}

inline void doSpecial(RtfStreamState* s, std::uint32_t action) {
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

// The row named by the `length` letters at p, fewer than sixteen of them, or
// null; reads sixteen bytes at p. A word can only be a row of its own hash
// slot; a name is NUL-padded to its 24 bytes, so sixteen of them compare
// with the word and the zeros after it. Slots of several rows are searched.
inline const ControlWord* findLongWord(const std::uint8_t* p, std::uint32_t length) {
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
        return searchSharedSlot(name);
    }
    return nullptr;
}

constexpr std::uint32_t shortWordSlot(std::uint64_t letters) {
    const auto low = static_cast<std::uint32_t>(letters);
    const auto high = static_cast<std::uint32_t>(letters >> 32);
    return (low * 0x8a9a021fu + high * 0x025b413fu) >> 24;
}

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
inline std::int32_t parameterOf(const std::uint8_t* p, std::uint32_t length) {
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
            node = static_cast<GroupNode*>(memoryHooks().allocate(sizeof(GroupNode)));
        }
        if (node == nullptr) {
            s->lostGroups += 1;
            return;
        }
    }
    node->next = s->groupTop;
    node->savedDiscarding = s->discarding;
    node->savedByteMode = s->byteMode;
    node->savedUnicodeFlags = s->unicode.flags;
    node->savedFont = s->unicode.font;
    s->groupTop = node;
    s->byteMode = BytesPlain;
    s->unicode.skipLeft = 0;  // a brace ends the characters a \u skips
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
    s->unicode.flags = node->savedUnicodeFlags;
    s->unicode.font = node->savedFont;
    s->unicode.skipLeft = 0;
    s->groupTop = node->next;
    if (s->poolUsed > 0 && node == &s->groupPool[s->poolUsed - 1]) {
        s->poolUsed -= 1;
        s->lowestDepth = s->poolUsed < s->lowestDepth ? s->poolUsed : s->lowestDepth;
    } else if (s->spareNode == nullptr) {
        s->spareNode = node;
    } else {
        memoryHooks().release(node);
    }
}

}  // namespace

// scanRuns looks at the input through a window of one bit per byte in a
// machine word: 64 bytes on x86-64, 32 on the 32-bit build, where wider
// masks would be pairs of registers. A token (backslash, letters, parameter
// bytes, delimiter) is settled from the window's masks alone when all of it
// lies in the window and its letters and parameter bytes each number fewer
// than sixteen; a token that runs past the window's end is taken again by a
// window that starts at its backslash.
using Window = std::size_t;
inline constexpr std::int32_t windowBytes = 8 * sizeof(Window);

namespace {
inline std::uint32_t lowestWindowBit(Window bits) {
    return static_cast<std::uint32_t>(
        sizeof(Window) > 4 ? __builtin_ctzll(bits) : __builtin_ctz(static_cast<unsigned>(bits)));
}
}  // namespace
inline constexpr std::uint32_t tokenLimit = 16;
// Input for one window and for the chunks read from a run's start, which may
// be the window's last byte: two, or a window's worth for a long run.
inline constexpr std::int32_t runsInputMargin = 2 * windowBytes;
// Output room for the tokens of one window, which is checked once a window:
// the bytes they emit number no more than the input bytes they take, at most
// the window and the four bytes of an escape that starts at its end, and
// the chunks stored at a run go up to 32 bytes or a window's worth past the
// run's start.
inline constexpr std::uint32_t runsRoomMargin = 2 * windowBytes + 16;
static_assert(runsInputMargin >= windowBytes - 1 + 32 && runsInputMargin >= 2 * windowBytes - 1 &&
              runsRoomMargin >= windowBytes - 1 + 32 && runsRoomMargin >= 2 * windowBytes - 1 &&
              runsRoomMargin >= windowBytes + 4);

}  // namespace lexivo::rtf
