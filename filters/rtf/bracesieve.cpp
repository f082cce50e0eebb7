// The RTF filter library: its traits, from which the kit writes the exports.
#include "filters/api/filter_api.h"
#include "filters/kit/block_pump.h"
#include "filters/kit/filter_exports.h"
#include "filters/rtf/rtf_parser.h"
#include "filters/rtf/rtf_pipeline.h"

namespace lexivo::rtf {
kit::PipelineShape& pipelineShape() {
    static kit::PipelineShape shape = kit::defaultPipelineShape();
    return shape;
}
kit::PipelineCounts& pipelineCounts() {
    static kit::PipelineCounts counts;
    return counts;
}

namespace {

struct RtfFilter {
    using State = RtfStreamState;
    using Pipeline = RtfPipeline;

    // "RTF", then the empty string that ends the list.
    static constexpr char extensions[] = "RTF\0";
    static constexpr ResultCode closeWithoutConversion = ResultOk;

    // The state block and the group nodes come from the same hooks, which
    // the tests replace.
    static void* allocate(std::size_t size) { return memoryHooks().allocate(size); }
    static void release(void* block) { memoryHooks().release(block); }

    static ResultCode open(FilteredStream*, State& state) {
        if (!presenceReady) {
            fillPresence();
        }
        initStream(&state);
        return ResultOk;
    }

    // The UTF-8 reading of the same parser.
    static ResultCode openUtf8(FilteredStream* stream, State& state) {
        const ResultCode opened = open(stream, state);
        if (opened == ResultOk) {
            startUnicode(&state.unicode);
        }
        return opened;
    }

    static ResultCode read(FilteredStream* stream, State& state, std::uint8_t* output,
                           std::uint32_t room, std::uint32_t* produced, std::uint64_t* bytesRead) {
        state.outBuffer = output;
        state.outCount = produced;
        RtfStreamState* scanned = &state;
        return kit::pumpBlocks(
            stream, state, *produced, room, [scanned, room] { scanInput(scanned, room); },
            bytesRead);
    }

    static void close(State& state) { releaseGroups(&state); }

    static kit::PipelineShape& pipelineShape() { return rtf::pipelineShape(); }
    static kit::PipelineCounts& pipelineCounts() { return rtf::pipelineCounts(); }
};

}  // namespace
}  // namespace lexivo::rtf

LEXIVO_FILTER_EXPORTS_WITH_UTF8(lexivo::rtf::RtfFilter)
