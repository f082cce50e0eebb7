// The four exports of the HTML text filter.
#include <cstdlib>
#include <new>

#include "filters/api/filter_api.h"
#include "filters/html/html_parser.h"
#include "filters/kit/block_pump.h"

using lexivo::FilteredStream;
using lexivo::ResultCode;
using lexivo::html::HtmlStreamState;

namespace {
// "HTM", 0, "HTML", 0, and the empty string that ends the list.
constexpr char extensionList[] = "HTM\0HTML\0";
static_assert(sizeof extensionList == 10, "list ends with two zero bytes");
}  // namespace

extern "C" {

LEXIVO_EXPORT const char* LEXIVO_CALL GetFilterExtensions() { return extensionList; }

LEXIVO_EXPORT ResultCode LEXIVO_CALL CreateFilteredStream(FilteredStream* Stream) {
    Stream->FilterState = nullptr;
    void* block = std::malloc(sizeof(HtmlStreamState));
    if (!block) {
        return lexivo::ErrorOutOfMemory;
    }
    auto* state = new (block) HtmlStreamState;  // default-init: the input block stays as it is
    lexivo::html::initStreamState(*state);
    Stream->FilterState = state;
    return lexivo::ResultOk;
}

LEXIVO_EXPORT ResultCode LEXIVO_CALL ReadFilteredStream(FilteredStream* Stream, void* Output,
                                                        std::uint32_t Count,
                                                        std::uint32_t* Produced) {
    *Produced = 0;
    auto* state = static_cast<HtmlStreamState*>(Stream->FilterState);
    if (!state) {
        return lexivo::ErrorInvalidParameter;
    }
    lexivo::html::OutputArea out{static_cast<std::uint8_t*>(Output), Count, 0};
    const ResultCode rc = lexivo::kit::pumpBlocks(Stream, *state, out.produced, Count,
                                                  [state, &out] { scanInput(*state, out); });
    *Produced = out.produced;
    return rc;
}

LEXIVO_EXPORT ResultCode LEXIVO_CALL CloseFilteredStream(FilteredStream* Stream) {
    if (!Stream->FilterState) {
        return lexivo::ErrorInvalidParameter;
    }
    std::free(Stream->FilterState);
    Stream->FilterState = nullptr;
    return lexivo::ResultOk;
}

}  // extern "C"
