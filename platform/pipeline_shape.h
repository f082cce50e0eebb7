// How a pipeline shares a source out among threads: the shape that the
// filters' segment pipeline and parceldump's batches both take (the
// batches need no lookback). Plain data,
// no system header, so that a filter and a program may both include it.
#pragma once
#include <algorithm>
#include <cstdint>

namespace platform {

struct PipelineShape {
    std::uint32_t workers;      // threads besides the caller's; 0 for none
    std::uint32_t segmentSize;  // bytes of source per segment (a batch), once they have grown
    std::uint32_t lookback;     // bytes before a segment its worker scans first, <= segmentSize
    std::uint64_t threshold;    // bytes read on the calling thread alone before the pipeline starts
};

// Workers for this many usable processors: one fewer (the calling thread
// works too), at most `most`, none on one processor.
inline std::uint32_t PipelineWorkers(unsigned processors, std::uint32_t most) {
    return processors <= 1 ? 0 : std::min<std::uint32_t>(processors - 1, most);
}

}  // namespace platform
