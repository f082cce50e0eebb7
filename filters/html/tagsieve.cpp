// The exports of the HTML text filter: the four, and CreateFilteredStreamAs
// for its UTF-8 reading.
#include <cstdlib>
#include <new>

#include "filters/api/filter_api.h"
#include "filters/html/html_parser.h"
#include "filters/html/html_pipeline.h"
#include "filters/html/html_unicode.h"
#include "filters/kit/block_pump.h"

using lexivo::FilteredStream;
using lexivo::ResultCode;
using lexivo::html::HtmlStreamState;

namespace {
// "HTM", 0, "HTML", 0, and the empty string that ends the list.
constexpr char extensionList[] = "HTM\0HTML\0";
static_assert(sizeof extensionList == 10, "list ends with two zero bytes");

// One open conversion. The scanner's state comes first, so FilterState
// points at it.
struct Conversion {
    HtmlStreamState state;
    lexivo::kit::PipelineSwitch<lexivo::html::HtmlPipeline> threads;
};
}  // namespace

namespace lexivo::html {
kit::PipelineShape& pipelineShape() {
    static kit::PipelineShape shape = kit::defaultPipelineShape();
    return shape;
}

kit::PipelineCounts& pipelineCounts() {
    static kit::PipelineCounts counts;
    return counts;
}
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
    conversion->state.page = nullptr;
    conversion->state.heldIndex = 0;
    conversion->state.heldLength = 0;
    conversion->threads = {};
    Stream->FilterState = conversion;
    return lexivo::ResultOk;
}

// The UTF-8 reading holds the page's source beside the scanner's state; it
// never goes on to the pipeline's threads.
LEXIVO_EXPORT ResultCode LEXIVO_CALL CreateFilteredStreamAs(FilteredStream* Stream,
                                                            std::uint32_t Form) {
    if (Form == lexivo::TextFormCodePage) {
        return CreateFilteredStream(Stream);
    }
    Stream->FilterState = nullptr;
    if (Form != lexivo::TextFormUtf8) {
        return lexivo::ErrorInvalidParameter;
    }
    void* page = std::malloc(sizeof(lexivo::html::unicode::PageSource));
    if (!page) {
        return lexivo::ErrorOutOfMemory;
    }
    const ResultCode rc = CreateFilteredStream(Stream);
    if (rc != lexivo::ResultOk) {
        std::free(page);
        return rc;
    }
    auto* conversion = static_cast<Conversion*>(Stream->FilterState);
    conversion->state.page = new (page) lexivo::html::unicode::PageSource;
    lexivo::html::unicode::startPage(*conversion->state.page);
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
    if (state->page != nullptr) {
        lexivo::html::OutputArea out{static_cast<std::uint8_t*>(Output), Count, 0};
        const ResultCode rc = lexivo::html::unicode::readUtf8(Stream, *state, out);
        *Produced = out.produced;
        return rc;
    }
    // Once the source has given a megabyte, it goes on on several threads.
    ResultCode piped;
    if (conversion->threads.read(Stream, *state, lexivo::html::pipelineShape(),
                                 lexivo::html::pipelineCounts(), Output, Count, Produced, &piped)) {
        return piped;
    }
    lexivo::html::OutputArea out{static_cast<std::uint8_t*>(Output), Count, 0};
    const ResultCode rc = lexivo::kit::pumpBlocks(
        Stream, *state, out.produced, Count, [state, &out] { scanInput(*state, out); },
        &conversion->threads.bytesRead);
    *Produced = out.produced;
    return rc;
}

LEXIVO_EXPORT ResultCode LEXIVO_CALL CloseFilteredStream(FilteredStream* Stream) {
    auto* conversion = static_cast<Conversion*>(Stream->FilterState);
    if (!conversion) {
        return lexivo::ErrorInvalidParameter;
    }
    conversion->threads.end(lexivo::html::pipelineCounts());
    std::free(conversion->state.page);
    conversion->~Conversion();
    std::free(conversion);
    Stream->FilterState = nullptr;
    return lexivo::ResultOk;
}

}  // extern "C"
