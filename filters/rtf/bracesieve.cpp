// The four exports of the RTF filter library.
#include <cstring>

#include "filters/api/filter_api.h"
#include "filters/kit/block_pump.h"
#include "filters/rtf/rtf_parser.h"
#include "filters/rtf/rtf_pipeline.h"

using lexivo::FilteredStream;
using lexivo::ResultCode;
using lexivo::rtf::RtfStreamState;

namespace {

// "RTF", then the empty string that ends the list.
constexpr char extensionList[] = "RTF\0";

using Pipeline = lexivo::kit::SegmentPipeline<lexivo::rtf::RtfPipeline>;

// One open conversion. The parser's state comes first, so FilterState
// points at it.
struct Conversion {
    RtfStreamState state;
    Pipeline* pipeline;       // owned, while a large source is converted on several threads
    bool pipelineTried;       // the pipeline was started, or could not be
    std::uint64_t bytesRead;  // by the block pump
};

Conversion* conversionOf(FilteredStream* Stream) {
    return Stream == nullptr ? nullptr : static_cast<Conversion*>(Stream->FilterState);
}

void endPipeline(Conversion* conversion) {
    if (conversion->pipeline == nullptr) return;
    lexivo::rtf::segmentsTaken().fetch_add(conversion->pipeline->accepted(),
                                           std::memory_order_relaxed);
    delete conversion->pipeline;
    conversion->pipeline = nullptr;
}

}  // namespace

namespace lexivo::rtf {
kit::PipelineShape& pipelineShape() {
    static kit::PipelineShape shape = kit::defaultPipelineShape();
    return shape;
}
std::atomic<std::uint64_t>& segmentsTaken() {
    static std::atomic<std::uint64_t> taken{0};
    return taken;
}
}  // namespace lexivo::rtf

extern "C" {

LEXIVO_EXPORT const char* LEXIVO_CALL GetFilterExtensions() { return extensionList; }

LEXIVO_EXPORT ResultCode LEXIVO_CALL CreateFilteredStream(FilteredStream* Stream) {
    if (Stream == nullptr) {
        return lexivo::ErrorInvalidParameter;
    }
    if (!lexivo::rtf::presenceReady) {
        lexivo::rtf::fillPresence();
    }
    Stream->FilterState = nullptr;
    auto* conversion =
        static_cast<Conversion*>(lexivo::rtf::memoryHooks().allocate(sizeof(Conversion)));
    if (conversion == nullptr) {
        // Always a nonzero code, so the host never takes a failed creation
        // for an open conversion.
        return lexivo::ErrorOutOfMemory;
    }
    std::memset(conversion, 0, sizeof(*conversion));
    lexivo::rtf::initStream(&conversion->state);
    Stream->FilterState = conversion;
    return lexivo::ResultOk;
}

LEXIVO_EXPORT ResultCode LEXIVO_CALL ReadFilteredStream(FilteredStream* Stream, void* Output,
                                                        std::uint32_t Count,
                                                        std::uint32_t* Produced) {
    *Produced = 0;
    Conversion* conversion = conversionOf(Stream);
    if (conversion == nullptr) {
        return lexivo::ErrorInvalidParameter;
    }
    RtfStreamState* state = &conversion->state;
    // Once the source has given a megabyte, it goes on on several threads.
    const lexivo::kit::PipelineShape& shape = lexivo::rtf::pipelineShape();
    if (!conversion->pipelineTried && shape.workers > 0 &&
        conversion->bytesRead >= shape.threshold) {
        conversion->pipelineTried = true;
        conversion->pipeline = Pipeline::create(shape).release();
    }
    if (conversion->pipeline != nullptr) {
        bool over = false;
        const ResultCode rc = conversion->pipeline->read(
            Stream, *state, static_cast<std::uint8_t*>(Output), Count, Produced, &over);
        if (over) endPipeline(conversion);
        return rc;
    }
    state->outBuffer = static_cast<std::uint8_t*>(Output);
    state->outCount = Produced;
    return lexivo::kit::pumpBlocks(
        Stream, *state, *Produced, Count, [state, Count] { lexivo::rtf::scanInput(state, Count); },
        &conversion->bytesRead);
}

LEXIVO_EXPORT ResultCode LEXIVO_CALL CloseFilteredStream(FilteredStream* Stream) {
    Conversion* conversion = conversionOf(Stream);
    if (conversion != nullptr) {
        endPipeline(conversion);
        lexivo::rtf::releaseGroups(&conversion->state);
        lexivo::rtf::memoryHooks().release(conversion);
        Stream->FilterState = nullptr;
    }
    return lexivo::ResultOk;
}

}  // extern "C"
