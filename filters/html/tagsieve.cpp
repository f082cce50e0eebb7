// The four exports of the HTML text filter.
#include <atomic>
#include <cstdlib>
#include <new>

#include "filters/api/filter_api.h"
#include "filters/html/html_parser.h"
#include "filters/html/html_pipeline.h"
#include "filters/kit/block_pump.h"

using lexivo::FilteredStream;
using lexivo::ResultCode;
using lexivo::html::HtmlStreamState;

namespace {
// "HTM", 0, "HTML", 0, and the empty string that ends the list.
constexpr char extensionList[] = "HTM\0HTML\0";
static_assert(sizeof extensionList == 10, "list ends with two zero bytes");

using Pipeline = lexivo::kit::SegmentPipeline<lexivo::html::HtmlPipeline>;

// One open conversion. The scanner's state comes first, so FilterState
// points at it.
struct Conversion {
    HtmlStreamState state;
    Pipeline* pipeline;       // owned, while a large source is converted on several threads
    bool pipelineTried;       // the pipeline was started, or could not be
    std::uint64_t bytesRead;  // by the block pump
};

std::atomic<std::uint64_t> segmentsTakenSoFar{0};
std::atomic<std::uint64_t> pipelinesStartedSoFar{0};

void endPipeline(Conversion* conversion) {
    if (conversion->pipeline) {
        segmentsTakenSoFar += conversion->pipeline->accepted();
        delete conversion->pipeline;
        conversion->pipeline = nullptr;
    }
}
}  // namespace

namespace lexivo::html {
kit::PipelineShape& pipelineShape() {
    static kit::PipelineShape shape = kit::defaultPipelineShape();
    return shape;
}

std::uint64_t segmentsTaken() { return segmentsTakenSoFar; }
std::uint64_t pipelinesStarted() { return pipelinesStartedSoFar; }
}  // namespace lexivo::html

extern "C" {

LEXIVO_EXPORT const char* LEXIVO_CALL GetFilterExtensions() { return extensionList; }

LEXIVO_EXPORT ResultCode LEXIVO_CALL CreateFilteredStream(FilteredStream* Stream) {
    Stream->FilterState = nullptr;
    void* block = std::malloc(sizeof(Conversion));
    if (!block) {
        return lexivo::ErrorOutOfMemory;
    }
    auto* conversion = new (block) Conversion;  // default-init: the input block stays as it is
    lexivo::html::initStreamState(conversion->state);
    conversion->pipeline = nullptr;
    conversion->pipelineTried = false;
    conversion->bytesRead = 0;
    Stream->FilterState = conversion;
    return lexivo::ResultOk;
}

LEXIVO_EXPORT ResultCode LEXIVO_CALL ReadFilteredStream(FilteredStream* Stream, void* Output,
                                                        std::uint32_t Count,
                                                        std::uint32_t* Produced) {
    *Produced = 0;
    auto* conversion = static_cast<Conversion*>(Stream->FilterState);
    if (!conversion) {
        return lexivo::ErrorInvalidParameter;
    }
    HtmlStreamState* state = &conversion->state;
    // Once the source has given a megabyte, it goes on on several threads.
    const lexivo::kit::PipelineShape& shape = lexivo::html::pipelineShape();
    if (!conversion->pipelineTried && shape.workers > 0 &&
        conversion->bytesRead >= shape.threshold) {
        conversion->pipelineTried = true;
        conversion->pipeline = Pipeline::create(shape).release();
        if (conversion->pipeline) pipelinesStartedSoFar += 1;
    }
    if (conversion->pipeline) {
        bool over = false;
        const ResultCode rc = conversion->pipeline->read(
            Stream, *state, static_cast<std::uint8_t*>(Output), Count, Produced, &over);
        if (over) {
            endPipeline(conversion);
        }
        return rc;
    }
    lexivo::html::OutputArea out{static_cast<std::uint8_t*>(Output), Count, 0};
    const ResultCode rc = lexivo::kit::pumpBlocks(
        Stream, *state, out.produced, Count, [state, &out] { scanInput(*state, out); },
        &conversion->bytesRead);
    *Produced = out.produced;
    return rc;
}

LEXIVO_EXPORT ResultCode LEXIVO_CALL CloseFilteredStream(FilteredStream* Stream) {
    auto* conversion = static_cast<Conversion*>(Stream->FilterState);
    if (!conversion) {
        return lexivo::ErrorInvalidParameter;
    }
    endPipeline(conversion);
    conversion->~Conversion();
    std::free(conversion);
    Stream->FilterState = nullptr;
    return lexivo::ResultOk;
}

}  // extern "C"
