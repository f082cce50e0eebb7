// For the FidoNet fuzzers: the arbitrary bytes read as message texts by
// every path of ReadBodyLine, at an offset and in source blocks that the
// bytes choose; any difference from the byte-at-a-time definition, in a
// result, a line or the input's position after a call, aborts. The same
// bytes read in UTF-8 characters: no line wider than 79 characters, and
// with every byte from 0x80 up made ASCII, what the definition gives.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fidonet/common/body_line_paths.h"
#include "fidonet/common/byte_source.h"

namespace fidonet::fuzz {

// Reads lines from input with read and from reference by the definition,
// call after call (past each NUL, into the next text) until both fail;
// aborts at the first difference in a result, a line or the input.
template <typename Line, typename Read>
void HoldToTheDefinition(BufferedInput& reference, BufferedInput& input, std::size_t calls,
                         Read read) {
    DisplayLine expected;
    Line line;
    for (std::size_t call = 0; call <= calls; ++call) {
        const bool expectedEnd = body_line::ByteAtATime(reference, expected);
        const bool end = read(input, line);
        if (end != expectedEnd || line.View() != expected.View() ||
            input.Position() != reference.Position() || input.Status() != reference.Status())
            std::abort();
        if (reference.Status() != BufferedInput::StatusOk) break;
    }
}

inline void CompareBodyLinePaths(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    // The first two bytes choose where the text starts (so that it meets the
    // 4096-byte buffer edge at any place) and the source's block size.
    const std::uint32_t prefix = (data[0] * 61u) % 4097u;
    const std::uint32_t block = data[1] % 3 == 0 ? 0 : 1 + data[1] % 70;
    static std::uint8_t bytes[4097 + (1u << 16)];
    std::memset(bytes, '#', prefix);
    std::memcpy(bytes + prefix, data + 2, size - 2);
    const std::size_t length = prefix + size - 2;

    using Reader = bool (*)(BufferedInput&, DisplayLine&);
    const Reader paths[] = {ReadBodyLine, body_line::Portable};
    for (const Reader path : paths) {
        MemorySource referenceSource(bytes, length, block), source(bytes, length, block);
        BufferedInput reference(&referenceSource), input(&source);
        unsigned char skip[4097];
        reference.Read(skip, prefix);
        input.Read(skip, prefix);
        HoldToTheDefinition<DisplayLine>(reference, input, length + 2, path);
    }
}

// The columns of a line read in UTF-8 characters: a byte that continues the
// sequence its lead announced takes none.
inline std::uint32_t CharacterColumns(std::string_view line) {
    std::uint32_t columns = 0, pending = 0;
    for (const char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (pending != 0 && IsUtf8Continuation(c)) {
            --pending;
            continue;
        }
        ++columns;
        pending = Utf8ContinuationsAfter(c);
    }
    return columns;
}

inline void CompareCharacterLines(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    const std::uint32_t block = data[1] % 3 == 0 ? 0 : 1 + data[1] % 70;
    static std::uint8_t ascii[1u << 16];
    for (std::size_t i = 2; i < size; ++i) ascii[i - 2] = data[i] >= 0x80 ? 'h' : data[i];
    const std::size_t length = size - 2;
    MemorySource wideSource(data + 2, length, block), asciiSource(ascii, length, block),
        referenceSource(ascii, length, block);
    BufferedInput wide(&wideSource), input(&asciiSource), reference(&referenceSource);
    CharacterLine line;
    for (std::size_t call = 0; call <= length + 2 && wide.Status() == BufferedInput::StatusOk;
         ++call) {
        ReadBodyLineInCharacters(wide, line);
        if (CharacterColumns(line.View()) > DisplayWidth + 1) std::abort();
    }
    HoldToTheDefinition<CharacterLine>(reference, input, length + 2, ReadBodyLineInCharacters);
}

}  // namespace fidonet::fuzz
