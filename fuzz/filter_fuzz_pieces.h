// How the filter fuzzers read their first bytes: the output room per call,
// the sizes of the input blocks the host hands out and a pipeline shape.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "filters/api/filter_api.h"
#include "platform/pipeline_shape.h"

namespace lexivo::fuzz {

// data[0]: the room, a whole block from 0xF0 on, else 1 to 64 bytes.
inline std::uint32_t roomOf(const std::uint8_t* data) {
    return data[0] >= 0xF0 ? StreamBlockSize : 1u + data[0] % 64u;
}

// data[1] to data[headerSize - 1]: block sizes of 1 to 97 bytes, the list
// taken eight times round.
inline std::vector<std::uint32_t> blocksOf(const std::uint8_t* data, std::size_t headerSize) {
    std::vector<std::uint32_t> blocks;
    for (int round = 0; round < 8; ++round) {
        for (std::size_t k = 1; k < headerSize; ++k) {
            blocks.push_back(1u + data[k] % 97u);
        }
    }
    return blocks;
}

// A pipeline shape from the header: each byte's quotient by 97 (0 to 2; the
// remainder chose a block size) picks 1 to 3 workers, segments of 1 to 1,000
// bytes, a lookback up to the segment's size and a threshold of 0 or a few
// bytes, so that the small reads spread a small document over many segments.
inline platform::PipelineShape pipelineShapeOf(const std::uint8_t* header) {
    static const std::uint32_t segments[] = {1, 2, 3, 5, 8, 16, 64, 200, 1000};
    static const std::uint32_t lookbacks[] = {0, 1, 2, 4, 9, 16, 40, 100, 0xFFFFFFFFu};
    static const std::uint64_t thresholds[] = {0, 0, 50};
    const std::uint32_t segment = segments[header[2] / 97 * 3 + header[3] / 97];
    const std::uint32_t lookback =
        std::min(segment, lookbacks[header[4] / 97 * 3 + header[5] / 97]);
    return {1u + header[1] / 97u, segment, lookback, thresholds[header[6] / 97]};
}

}  // namespace lexivo::fuzz
