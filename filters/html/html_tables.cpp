#include "filters/html/html_tables.h"

#include <cstring>

namespace lexivo::html {

std::uint8_t tagSlots[tagSlotCount];

void fillTagSlots() {
    std::memset(tagSlots, 0, sizeof tagSlots);
    for (std::size_t row = 1; row <= breakTagCount; ++row) {
        tagSlots[tagHash(breakTags[row - 1].name) % tagSlotCount] = static_cast<std::uint8_t>(row);
    }
}

namespace {
// Fills the slots while the library is being loaded, before any entry point
// can be called.
struct TagSlotsAtLoad {
    TagSlotsAtLoad() { fillTagSlots(); }
} tagSlotsAtLoad;

// A row matches when its name is a prefix of the text and the text ends
// there or goes on with a byte at or below 32.
bool rowMatches(const BreakTagRow& row, const std::uint8_t* text) {
    const std::uint8_t n = row.name[0];
    if (text[0] < n) {
        return false;
    }
    for (std::uint8_t i = 1; i <= n; ++i) {
        if (text[i] != row.name[i]) {
            return false;
        }
    }
    return text[0] == n || text[1 + n] <= 32;
}
}  // namespace

// The bytes that begin an entity name: any other first byte names none.
constexpr ByteMap makeEntityFirstBytes() {
    ByteMap map{};
    for (const EntityRow& row : entityRows) {
        map.bytes[row.name[1]] = 1;
    }
    return map;
}
constexpr ByteMap entityFirstBytes = makeEntityFirstBytes();

bool isBreakTag(const std::uint8_t* text) {
    const std::uint8_t first = tagSlots[tagHash(text) % tagSlotCount];
    if (first == 0) {
        return false;
    }
    // Rows first..37, then 1..first-1: the slot's own row is tried first.
    for (std::size_t row = first - 1u; row < breakTagCount; ++row) {
        if (rowMatches(breakTags[row], text)) return true;
    }
    for (std::size_t row = 0; row + 1u < first; ++row) {
        if (rowMatches(breakTags[row], text)) return true;
    }
    return false;
}

const EntityRow* findEntity(const std::uint8_t* name) {
    const std::uint8_t n = name[0];
    if (n == 0) {
        return nullptr;
    }
    if (!entityFirstBytes[name[1]]) {
        return nullptr;
    }
    // Length and first byte in one comparison before the whole name.
    std::uint16_t head;
    std::memcpy(&head, name, sizeof head);
    for (const EntityRow& row : entityRows) {
        std::uint16_t rowHead;
        std::memcpy(&rowHead, row.name, sizeof rowHead);
        if (rowHead == head && std::memcmp(row.name + 2, name + 2, n - 1u) == 0) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace lexivo::html
