/*
 * Builds the lookup tables derived from controlWords. All but the presence table are computed by
 * constexpr functions; fillPresence fills that one at run time and raises its flag last.
 */
#include "filters/rtf/rtf_tables.h"

#include "filters/rtf/rtf_scan.h"

namespace lexivo::rtf {

void fillPresence() {
    for (const ControlWord& row : controlWords) {
        wordPresence[wordHash(row.name)] = 1;
    }
    presenceReady = true;
}

namespace {

constexpr SymbolRows makeSymbolRows() {
    SymbolRows t{};
    for (int c = 0; c < 256; ++c) {
        // -1 means no row, since 0 is a valid row index.
        t.row[c] = -1;
    }
    for (std::size_t k = 0; k < controlWordCount; ++k) {
        const char* name = controlWords[k].name;
        if (name[0] != 0 && name[1] == 0) {
            // The cast keeps bytes from 128 on from indexing negatively.
            t.row[static_cast<unsigned char>(name[0])] = static_cast<std::int8_t>(k);
        }
    }
    return t;
}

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
            // Letters pack lowest byte first, so "par" gives 0x726170. Length keeps counting past
            // the limit so that longer names are rejected below.
            if (length < shortWordLetters) {
                letters |= static_cast<std::uint64_t>(c) << (8 * length);
            }
        }
        if (length == 0 || length > shortWordLetters || !word) {
            continue;
        }
        const std::uint32_t slot = shortWordSlot(letters);
        // A packed word is never 0, so 0 marks a free slot; a collision clears distinct and stops
        // the build at the static_assert.
        t.distinct = t.distinct && t.name[slot] == 0;
        t.name[slot] = letters;
        t.row[slot] = static_cast<std::uint8_t>(k);
    }
    return t;
}
constexpr ShortWords builtShortWords = makeShortWords();
static_assert(builtShortWords.distinct, "two control words share a short-word slot");

constexpr LetterMasks makeLetterMasks() {
    LetterMasks t{};
    for (std::uint32_t n = 1; n <= shortWordLetters; ++n) {
        // Keeps the low n bytes: n = 3 shifts by 40, leaving 0xFFFFFF. Starting at 1 avoids an
        // undefined shift by 64.
        t.keep[n] = ~std::uint64_t{0} >> (64 - 8 * n);
    }
    return t;
}

}  // namespace

// Without extern, these namespace-scope constants could have internal linkage.
extern const SymbolRows symbolRows = makeSymbolRows();
extern const SlotRows slotRows = makeSlotRows();
extern const ShortWords shortWords = builtShortWords;
extern const LetterMasks letterMasks = makeLetterMasks();

}  // namespace lexivo::rtf
