// How the filter fuzzers read their first bytes: the output room per call
// and the sizes of the input blocks the host hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "filters/api/filter_api.h"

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

}  // namespace lexivo::fuzz
