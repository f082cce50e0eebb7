// The four exports of the WordPerfect text filter.
#include <new>

#include "filters/api/filter_api.h"
#include "filters/wordperfect/wordperfect_parser.h"

using lexivo::FilteredStream;
using lexivo::ResultCode;
using lexivo::wordperfect::WpdReaderState;

namespace {

// "WPD", then the empty string that ends the list.
constexpr char extensionList[] = "WPD\0";

}  // namespace

extern "C" {

LEXIVO_EXPORT const char* LEXIVO_CALL GetFilterExtensions() { return extensionList; }

LEXIVO_EXPORT ResultCode LEXIVO_CALL CreateFilteredStream(FilteredStream* Stream) {
    Stream->FilterState = nullptr;
    // One block per conversion: the input window together with the fields.
    auto* state = new (std::nothrow) WpdReaderState();
    const ResultCode result = lexivo::wordperfect::OpenWpdReader(Stream, state);
    if (result != lexivo::ResultOk) {
        // The host makes no further call on a stream it could not open, so a
        // refused file takes its state along: a host that goes on to the
        // next file keeps nothing of it.
        delete state;
        Stream->FilterState = nullptr;
    }
    return result;
}

LEXIVO_EXPORT ResultCode LEXIVO_CALL ReadFilteredStream(FilteredStream* Stream, void* Output,
                                                        std::uint32_t Count,
                                                        std::uint32_t* Produced) {
    *Produced = 0;
    auto* state = static_cast<WpdReaderState*>(Stream->FilterState);
    if (state == nullptr) {
        return lexivo::ErrorInvalidParameter;
    }
    return lexivo::wordperfect::DecodeText(Stream, state, Output, Count, Produced);
}

LEXIVO_EXPORT ResultCode LEXIVO_CALL CloseFilteredStream(FilteredStream* Stream) {
    auto* state = static_cast<WpdReaderState*>(Stream->FilterState);
    if (state == nullptr) {
        return lexivo::ErrorInvalidParameter;
    }
    delete state;
    Stream->FilterState = nullptr;
    return lexivo::ResultOk;
}

}  // extern "C"
