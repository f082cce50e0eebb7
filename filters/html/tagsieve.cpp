// The HTML text filter library: its traits, from which the kit writes the
// exports.
#include "filters/api/filter_api.h"
#include "filters/html/html_parser.h"
#include "filters/html/html_pipeline.h"
#include "filters/kit/block_pump.h"
#include "filters/kit/filter_exports.h"

namespace lexivo::html {

kit::PipelineShape& pipelineShape() {
    static kit::PipelineShape shape = kit::defaultPipelineShape();
    return shape;
}

kit::PipelineCounts& pipelineCounts() {
    static kit::PipelineCounts counts;
    return counts;
}

namespace {

struct HtmlFilter : kit::SystemMemory {
    using State = HtmlStreamState;
    using Pipeline = HtmlPipeline;

    // "HTM", 0, "HTML", 0, and the empty string that ends the list.
    static constexpr char extensions[] = "HTM\0HTML\0";
    static_assert(sizeof extensions == 10, "list ends with two zero bytes");
    static constexpr ResultCode closeWithoutConversion = ErrorInvalidParameter;

    static ResultCode open(FilteredStream*, State& state) {
        initStreamState(state);
        return ResultOk;
    }

    static ResultCode read(FilteredStream* stream, State& state, std::uint8_t* output,
                           std::uint32_t room, std::uint32_t* produced, std::uint64_t* bytesRead) {
        OutputArea out{output, room, 0};
        HtmlStreamState* scanned = &state;
        const ResultCode rc = kit::pumpBlocks(
            stream, state, out.produced, room, [scanned, &out] { scanInput(*scanned, out); },
            bytesRead);
        *produced = out.produced;
        return rc;
    }

    static void close(State&) {}

    static kit::PipelineShape& pipelineShape() { return html::pipelineShape(); }
    static kit::PipelineCounts& pipelineCounts() { return html::pipelineCounts(); }
};

}  // namespace
}  // namespace lexivo::html

LEXIVO_FILTER_EXPORTS(lexivo::html::HtmlFilter)
