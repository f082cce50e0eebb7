// Constant tables of the WordPerfect decoder: what each code does between
// codes, the lengths of the fixed-length functions, and the Cyrillic
// character set in Windows code page 1251.
#pragma once

#include <array>
#include <cstdint>

namespace lexivo::wordperfect {

// Decoder phases.
inline constexpr std::uint8_t PhaseCode = 0;        // between codes
inline constexpr std::uint8_t PhaseLengthLow = 1;   // low byte of a function's length
inline constexpr std::uint8_t PhaseLengthHigh = 2;  // high byte of that length
inline constexpr std::uint8_t PhaseCharNumber = 3;  // number of an extended character
inline constexpr std::uint8_t PhaseCharSet = 4;     // its character set

// What a code does between codes: the byte it writes (Writes 0: none), how
// far it moves the position, and the phase that follows.
struct CodeAction {
    std::uint8_t Output;
    std::uint8_t Writes;
    std::uint8_t Advance;
    std::uint8_t NextPhase;
};

struct CodeRange {
    std::uint8_t First;
    std::uint8_t Last;
    CodeAction Action;
};

inline constexpr CodeAction Skip1{0, 0, 1, PhaseCode};

inline constexpr CodeRange CodeRanges[] = {
    {0x00, 0x20, Skip1},                 // controls; 0x20 is no space here
    {0x21, 0x7E, {0, 1, 1, PhaseCode}},  // printable ASCII, written as itself
    {0x7F, 0x7F, Skip1},
    {0x80, 0x81, {0x20, 1, 1, PhaseCode}},  // soft and hard space
    {0x82, 0x85, {0x2D, 1, 1, PhaseCode}},  // hyphens
    {0x86, 0x96, Skip1},
    {0x97, 0x97, {0x2D, 1, 1, PhaseCode}},
    {0x98, 0xB3, Skip1},
    {0xB4, 0xCF, {0x0D, 1, 1, PhaseCode}},       // line and page breaks
    {0xD0, 0xD0, {0x0D, 1, 2, PhaseLengthLow}},  // end-of-line group, then its length
    {0xD1, 0xEF, {0, 0, 2, PhaseLengthLow}},     // other variable-length functions
    {0xF0, 0xF0, {0, 0, 1, PhaseCharNumber}},    // extended character
    // 0xF1-0xFE: fixed-length functions, from FixedLengths below.
    {0xFF, 0xFF, Skip1},
};

// Total length of the fixed-length functions 0xF0-0xFE, code included. The
// entry for 0xF0 matches the four bytes of an extended character, which is
// decoded phase by phase instead.
inline constexpr std::uint8_t FixedLengths[15] = {4, 5, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 8, 8};

constexpr std::array<CodeAction, 256> BuildCodeTable() {
    std::array<CodeAction, 256> table{};
    for (const CodeRange& range : CodeRanges) {
        for (int code = range.First; code <= range.Last; ++code) {
            CodeAction action = range.Action;
            if (action.Writes && action.Output == 0) {
                action.Output = static_cast<std::uint8_t>(code);
            }
            table[code] = action;
        }
    }
    for (int code = 0xF1; code <= 0xFE; ++code) {
        table[code] = CodeAction{0, 0, FixedLengths[code - 0xF0], PhaseCode};
    }
    return table;
}

inline constexpr std::array<CodeAction, 256> CodeTable = BuildCodeTable();

// For runs of single-byte codes: the byte a code writes in the low half, and
// in the high half RunWrites (writes that byte), RunSilent (writes nothing)
// or RunOther (several bytes, or a phase follows).
inline constexpr std::uint16_t RunWrites = 0x000, RunSilent = 0x100, RunOther = 0x200;

constexpr std::array<std::uint16_t, 256> BuildRunTable() {
    std::array<std::uint16_t, 256> table{};
    for (int code = 0; code < 256; ++code) {
        const CodeAction& action = CodeTable[code];
        std::uint16_t kind = RunOther;
        if (action.Advance == 1 && action.NextPhase == PhaseCode) {
            kind = action.Writes ? RunWrites : RunSilent;
        }
        table[code] = static_cast<std::uint16_t>(kind | action.Output);
    }
    return table;
}

inline constexpr std::array<std::uint16_t, 256> RunTable = BuildRunTable();

// Character set 10 (Cyrillic): the 33 Russian letters, capital at the even
// number and small at the odd one after it, Ё/ё at 12/13, written in Windows
// code page 1251; every other number becomes a space.
inline constexpr std::uint8_t CyrillicSet = 10;

constexpr std::array<std::uint8_t, 256> BuildCyrillicTable() {
    std::array<std::uint8_t, 256> table{};
    for (int number = 0; number < 256; ++number) {
        int byte = 0x20;
        if (number <= 11) {
            byte = (number % 2 == 0) ? 0xC0 + number / 2 : 0xE0 + (number - 1) / 2;
        } else if (number == 12) {
            byte = 0xA8;
        } else if (number == 13) {
            byte = 0xB8;
        } else if (number <= 65) {
            byte = (number % 2 == 0) ? 0xBF + number / 2 : 0xDF + (number - 1) / 2;
        }
        table[number] = static_cast<std::uint8_t>(byte);
    }
    return table;
}

inline constexpr std::array<std::uint8_t, 256> CyrillicTable = BuildCyrillicTable();

}  // namespace lexivo::wordperfect
