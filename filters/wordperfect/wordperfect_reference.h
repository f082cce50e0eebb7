// The WordPerfect decoder as its phases define it, one byte a step, over a
// document in memory read in windows of 65,536 bytes: no runs, no unrolled
// loop, no look-ahead inside a window. What the filter's decoder must agree
// with; only the constant tables are shared with it. For the tests and the
// fuzzer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "filters/api/filter_api.h"
#include "filters/wordperfect/wordperfect_tables.h"

namespace lexivo::wordperfect {

struct ReferenceResult {
    ResultCode createResult = 0;  // 0, or what the opening returned
    ResultCode readResult = 0;    // 0, or the failure that ended the text
    std::string text;
};

// Over a source of `size` bytes whose byte at an offset byteAt gives, so
// that sources far larger than memory can be modelled.
template <typename ByteAt>
ReferenceResult referenceText(std::int64_t size, const ByteAt& byteAt) {
    constexpr std::int64_t window = 65536, maxOffset = 0x7FFFFFFF;
    ReferenceResult r;
    auto word32 = [&](std::int64_t offset) {
        return static_cast<std::uint32_t>(byteAt(offset)) | std::uint32_t{byteAt(offset + 1)} << 8 |
               std::uint32_t{byteAt(offset + 2)} << 16 | std::uint32_t{byteAt(offset + 3)} << 24;
    };
    // The first window.
    std::int64_t count = size < window ? size : window;
    if (count < 32 || byteAt(0) != 0xFF || byteAt(1) != 'W' || byteAt(2) != 'P' ||
        byteAt(3) != 'C') {
        r.createResult = 13;
        return r;
    }
    const std::uint32_t documentStart = word32(4), limitField = word32(20);
    if (documentStart > maxOffset) {
        r.createResult = 13;
        return r;
    }
    // A limit past the signed range allows no window after the first; 0
    // (as WordPerfect 6.0 writes it) allows any.
    const std::int64_t dataLimit = limitField > maxOffset ? -1 : std::int64_t{limitField};
    std::int64_t bufferStart = 0, position = documentStart;
    int phase = PhaseCode;
    std::int64_t functionLength = 0;
    std::uint8_t charNumber = 0;
    for (;;) {
        if (position >= count) {
            // The next window, from the file offset of the position.
            if (bufferStart + position > maxOffset) {
                r.readResult = 13;
                return r;
            }
            bufferStart += position;  // the host's position after the seek, if any
            const std::int64_t left = size - bufferStart;
            count = left <= 0 ? 0 : left < window ? left : window;
            position = 0;
            if (count == 0) return r;
            if (dataLimit != 0 && bufferStart + count > dataLimit) {
                r.readResult = 13;
                return r;
            }
        }
        const std::uint8_t b = byteAt(bufferStart + position);
        switch (phase) {
        case PhaseCode: {
            const CodeAction& action = CodeTable[b];
            if (action.Writes) r.text += static_cast<char>(action.Output);
            position += action.Advance;
            phase = action.NextPhase;
            break;
        }
        case PhaseLengthLow:
            functionLength = b;
            position += 1;
            phase = PhaseLengthHigh;
            break;
        case PhaseLengthHigh:
            functionLength += b * 256;
            if (functionLength < 4) {  // would not move past its own length
                r.readResult = 13;
                return r;
            }
            position += functionLength - 3;
            phase = PhaseCode;
            break;
        case PhaseCharNumber:
            charNumber = b;
            position += 1;
            phase = PhaseCharSet;
            break;
        default:  // PhaseCharSet
            if (b == CyrillicSet) r.text += static_cast<char>(CyrillicTable[charNumber]);
            position += 2;
            phase = PhaseCode;
            break;
        }
    }
}

inline ReferenceResult referenceText(std::string_view document) {
    return referenceText(static_cast<std::int64_t>(document.size()), [document](std::int64_t at) {
        return static_cast<std::uint8_t>(document[static_cast<std::size_t>(at)]);
    });
}

}  // namespace lexivo::wordperfect
