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

// One open conversion, zero-filled when made. The parser's state comes
// first, so FilterState points at it.
struct Conversion {
    RtfStreamState state;
    lexivo::kit::PipelineSwitch<lexivo::rtf::RtfPipeline> threads;
};

Conversion* conversionOf(FilteredStream* Stream) {
    return Stream == nullptr ? nullptr : static_cast<Conversion*>(Stream->FilterState);
}

}  // namespace

namespace lexivo::rtf {
kit::PipelineShape& pipelineShape() {
    static kit::PipelineShape shape = kit::defaultPipelineShape();
    return shape;
}
kit::PipelineCounts& pipelineCounts() {
    static kit::PipelineCounts counts;
    return counts;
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
    ResultCode piped;
    if (conversion->threads.read(Stream, *state, lexivo::rtf::pipelineShape(),
                                 lexivo::rtf::pipelineCounts(), Output, Count, Produced, &piped)) {
        return piped;
    }
    state->outBuffer = static_cast<std::uint8_t*>(Output);
    state->outCount = Produced;
    return lexivo::kit::pumpBlocks(
        Stream, *state, *Produced, Count, [state, Count] { lexivo::rtf::scanInput(state, Count); },
        &conversion->threads.bytesRead);
}

LEXIVO_EXPORT ResultCode LEXIVO_CALL CloseFilteredStream(FilteredStream* Stream) {
    Conversion* conversion = conversionOf(Stream);
    if (conversion != nullptr) {
        conversion->threads.end(lexivo::rtf::pipelineCounts());
        lexivo::rtf::releaseGroups(&conversion->state);
        lexivo::rtf::memoryHooks().release(conversion);
        Stream->FilterState = nullptr;
    }
    return lexivo::ResultOk;
}

}  // extern "C"
