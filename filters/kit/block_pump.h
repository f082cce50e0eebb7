// The input side that the text filters share: the host's source read one
// 65,536-byte block at a time into an area inside the filter's own state.
//
// Header-only, so that every plug-in compiles it into itself: a filter
// library links nothing but the interface. The pump is a template over the
// scanner, and inlines into the filter's ReadFilteredStream as if written
// there.
#pragma once

#include <cstdint>

#include "filters/api/filter_api.h"

namespace lexivo::kit {

// Asks the host for one whole block into `block`; *bytesRead is what the
// host reports, unchecked.
inline ResultCode readBlock(FilteredStream* stream, std::uint8_t* block, std::uint32_t* bytesRead) {
    *bytesRead = 0;
    return stream->ReadSource(stream, block, StreamBlockSize, bytesRead);
}

// The input a block-scanning filter's state holds, as its first base: the
// last block read, the index of the next byte to scan and that of the last
// valid byte (-1 when none is held). The pump and the segment pipeline fill
// it; the scanner reads inputBlock[scanIndex..lastIndex] and moves
// scanIndex on.
struct InputBlock {
    std::uint8_t inputBlock[StreamBlockSize];
    std::int32_t scanIndex;
    std::int32_t lastIndex;
};

// One ReadFilteredStream call of a filter that scans its input block by
// block. `scan` processes the held bytes of `input` until they are used up
// or the output room is full, adding what it writes to `produced`.
//
// The bytes an earlier call left unscanned come first; then as many blocks
// are read as it takes to fill the room or reach the end of the source. A
// call thus returns early only when its room is full or the source has
// ended, never with nothing before the end. A failing read is returned at
// once, with what was produced before it counted. The bytes read are added
// to *bytesRead when it is given.
template <typename Scan>
inline ResultCode pumpBlocks(FilteredStream* stream, InputBlock& input,
                             const std::uint32_t& produced, std::uint32_t room, Scan&& scan,
                             std::uint64_t* bytesRead = nullptr) {
    scan();
    while (produced < room) {
        std::uint32_t got;
        const ResultCode rc = readBlock(stream, input.inputBlock, &got);
        if (rc != ResultOk) {
            return rc;
        }
        // A host never delivers more than asked; never scan past the block.
        if (got > StreamBlockSize) {
            got = StreamBlockSize;
        }
        if (bytesRead != nullptr) {
            *bytesRead += got;
        }
        input.scanIndex = 0;
        input.lastIndex = static_cast<std::int32_t>(got) - 1;
        scan();
        if (got == 0) {
            break;  // the end of the source
        }
    }
    return ResultOk;
}

}  // namespace lexivo::kit
