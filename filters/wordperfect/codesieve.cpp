// The four exports of the WordPerfect text filter.
#include <new>

#include "filters/api/filter_api.h"
#include "filters/wordperfect/wpd_reader.h"

using lexivo::FilteredStream;
using lexivo::ResultCode;
namespace wpd = lexivo::wordperfect;

extern "C" {

LEXIVO_EXPORT const char* LEXIVO_CALL GetFilterExtensions() { return wpd::WpdExtensions(); }

LEXIVO_EXPORT ResultCode LEXIVO_CALL CreateFilteredStream(FilteredStream* Stream) {
    Stream->FilterState = nullptr;
    // One block per conversion: the input window together with the fields.
    return wpd::OpenWpdReader(Stream, new (std::nothrow) wpd::WpdReaderState());
}

LEXIVO_EXPORT ResultCode LEXIVO_CALL ReadFilteredStream(FilteredStream* Stream, void* Output,
                                                        std::uint32_t Count,
                                                        std::uint32_t* Produced) {
    return wpd::ReadWpdText(Stream, Output, Count, Produced);
}

LEXIVO_EXPORT ResultCode LEXIVO_CALL CloseFilteredStream(FilteredStream* Stream) {
    return wpd::CloseWpdReader(Stream);
}

}  // extern "C"
