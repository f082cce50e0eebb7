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
// The 32-bit build scans RTF at less than half the speed per thread (its
// windows are half as wide), so it keeps six workers busy where the 64-bit
// build keeps four.
kit::PipelineShape& pipelineShape() {
    static kit::PipelineShape shape = kit::defaultPipelineShape(sizeof(void*) == 4 ? 6 : 4);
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

// The code-page text as CreateFilteredStream gives it, or the UTF-8
// reading of the same parser.
LEXIVO_EXPORT ResultCode LEXIVO_CALL CreateFilteredStreamAs(FilteredStream* Stream,
                                                            std::uint32_t Form) {
    if (Stream == nullptr) {
        return lexivo::ErrorInvalidParameter;
    }
    if (Form != lexivo::TextFormCodePage && Form != lexivo::TextFormUtf8) {
        Stream->FilterState = nullptr;
        return lexivo::ErrorInvalidParameter;
    }
    const ResultCode created = CreateFilteredStream(Stream);
    if (created == lexivo::ResultOk && Form == lexivo::TextFormUtf8) {
        lexivo::rtf::startUnicode(&conversionOf(Stream)->state.unicode);
    }
    return created;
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
    // Once the source has given a megabyte, the byte reading goes on on
    // several threads; the UTF-8 reading stays on this one.
    ResultCode piped;
    if (state->unicode.on == 0 && conversion->threads.read(Stream, *state, lexivo::rtf::pipelineShape(),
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
