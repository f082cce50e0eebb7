// The exports of the WordPerfect Unicode reading: every version of the .wpd
// extension (4.2, 5.x, 6 and later) read by libwpd into UTF-8 text. It offers
// only the UTF-8 form of CreateFilteredStreamAs, and no CreateFilteredStream,
// so a host that loads the four exports passes over it and keeps codesieve's
// single-byte text; a host that asks for Unicode text finds it here.
#include <cstring>
#include <new>
#include <string>

#include <libwpd/libwpd.h>

#include "filters/api/filter_api.h"
#include "filters/wordperfect-unicode/host_stream.h"
#include "filters/wordperfect-unicode/text_collector.h"

using lexivo::FilteredStream;
using lexivo::ResultCode;

namespace {

// "WPD", then the empty string that ends the list.
constexpr char extensionList[] = "WPD\0";

// One conversion: the whole text, made while opening, handed out in pieces.
struct UnicodeState {
    std::string text;
    std::size_t offset = 0;
};

// Parses the document into *text. The library reports what it cannot read
// as a result, but a failing allocation or a callback's failure ends the
// parse too; those are told apart here.
ResultCode ReadDocument(FilteredStream* Stream, std::string* text) {
    lexivo::wordperfect_unicode::HostStream input(Stream);
    if (input.Error() != lexivo::ResultOk) return input.Error();
    const libwpd::WPDConfidence confidence = libwpd::WPDocument::isFileFormatSupported(&input);
    if (input.Error() != lexivo::ResultOk) return input.Error();
    // An encrypted document cannot be read without its password.
    if (confidence != libwpd::WPD_CONFIDENCE_EXCELLENT) return lexivo::ErrorInvalidData;
    input.ServeWp6BlanksAsSpaces();
    if (input.Error() != lexivo::ResultOk) return input.Error();
    if (input.seek(0, librevenge::RVNG_SEEK_SET) != 0) return lexivo::ErrorInvalidData;
    lexivo::wordperfect_unicode::TextCollector collector;
    const libwpd::WPDResult result = libwpd::WPDocument::parse(&input, &collector, nullptr);
    if (input.Error() != lexivo::ResultOk) return input.Error();
    // A document damaged part way keeps the text read before the damage.
    if (result != libwpd::WPD_OK && collector.Empty()) return lexivo::ErrorInvalidData;
    *text = collector.TakeText();
    return lexivo::ResultOk;
}

}  // namespace

extern "C" {

LEXIVO_EXPORT const char* LEXIVO_CALL GetFilterExtensions() { return extensionList; }

LEXIVO_EXPORT ResultCode LEXIVO_CALL CreateFilteredStreamAs(FilteredStream* Stream,
                                                            std::uint32_t Form) {
    Stream->FilterState = nullptr;
    if (Form != lexivo::TextFormUtf8) return lexivo::ErrorInvalidParameter;
    auto* state = new (std::nothrow) UnicodeState();
    if (state == nullptr) return lexivo::ErrorOutOfMemory;
    ResultCode result = lexivo::ResultOk;
    try {
        result = ReadDocument(Stream, &state->text);
    } catch (const std::bad_alloc&) {
        result = lexivo::ErrorOutOfMemory;
    } catch (...) {
        result = lexivo::ErrorInvalidData;
    }
    if (result != lexivo::ResultOk) {
        // The host makes no further call on a stream it could not open.
        delete state;
        return result;
    }
    Stream->FilterState = state;
    return lexivo::ResultOk;
}

LEXIVO_EXPORT ResultCode LEXIVO_CALL ReadFilteredStream(FilteredStream* Stream, void* Output,
                                                        std::uint32_t Count,
                                                        std::uint32_t* Produced) {
    *Produced = 0;
    auto* state = static_cast<UnicodeState*>(Stream->FilterState);
    if (state == nullptr) return lexivo::ErrorInvalidParameter;
    const std::size_t left = state->text.size() - state->offset;
    const std::size_t count = left < Count ? left : Count;
    std::memcpy(Output, state->text.data() + state->offset, count);
    state->offset += count;
    *Produced = static_cast<std::uint32_t>(count);
    return lexivo::ResultOk;
}

LEXIVO_EXPORT ResultCode LEXIVO_CALL CloseFilteredStream(FilteredStream* Stream) {
    auto* state = static_cast<UnicodeState*>(Stream->FilterState);
    if (state == nullptr) return lexivo::ErrorInvalidParameter;
    delete state;
    Stream->FilterState = nullptr;
    return lexivo::ResultOk;
}

}  // extern "C"
