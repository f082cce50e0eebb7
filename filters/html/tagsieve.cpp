// The HTML text filter library: its traits, from which the kit writes the
// exports, CreateFilteredStreamAs for the UTF-8 reading included.
#include <cstdlib>
#include <new>

#include "filters/api/filter_api.h"
#include "filters/html/html_parser.h"
#include "filters/html/html_pipeline.h"
#include "filters/html/html_unicode.h"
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

    // The UTF-8 reading holds the page's source beside the scanner's state.
    static ResultCode openUtf8(FilteredStream*, State& state) {
        initStreamState(state);
        void* page = std::malloc(sizeof(unicode::PageSource));
        if (page == nullptr) {
            return ErrorOutOfMemory;
        }
        state.page = new (page) unicode::PageSource;
        unicode::startPage(*state.page);
        return ResultOk;
    }

    static ResultCode read(FilteredStream* stream, State& state, std::uint8_t* output,
                           std::uint32_t room, std::uint32_t* produced, std::uint64_t* bytesRead) {
        OutputArea out{output, room, 0};
        if (state.page != nullptr) {
            const ResultCode rc = unicode::readUtf8(stream, state, out, bytesRead);
            *produced = out.produced;
            return rc;
        }
        HtmlStreamState* scanned = &state;
        const ResultCode rc = kit::pumpBlocks(
            stream, state, out.produced, room, [scanned, &out] { scanInput(*scanned, out); },
            bytesRead);
        *produced = out.produced;
        return rc;
    }

    // The UTF-8 reading goes on on the pipeline once the page's character
    // set is known, which its workers' guesses start from.
    static bool pipelined(const State& state) {
        return state.page == nullptr || state.page->sniffed;
    }

    static void close(State& state) {
        std::free(state.page);
        state.page = nullptr;
    }

    static kit::PipelineShape& pipelineShape() { return html::pipelineShape(); }
    static kit::PipelineCounts& pipelineCounts() { return html::pipelineCounts(); }
};

}  // namespace
}  // namespace lexivo::html

LEXIVO_FILTER_EXPORTS_WITH_UTF8(lexivo::html::HtmlFilter)
