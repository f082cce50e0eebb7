// The four exports of the RTF filter library.
#include <cstring>

#include "filters/api/filter_api.h"
#include "filters/rtf/rtf_parser.h"

using lexivo::FilteredStream;
using lexivo::ResultCode;

namespace {

// "RTF", then the empty string that ends the list.
constexpr char extensionList[] = "RTF\0";

bracesieve::RtfStreamState* streamState(FilteredStream* Stream) {
    return Stream == nullptr ? nullptr
                             : static_cast<bracesieve::RtfStreamState*>(Stream->FilterState);
}

}  // namespace

extern "C" {

LEXIVO_EXPORT const char* LEXIVO_CALL GetFilterExtensions() { return extensionList; }

LEXIVO_EXPORT ResultCode LEXIVO_CALL CreateFilteredStream(FilteredStream* Stream) {
    if (Stream == nullptr) {
        return lexivo::ErrorInvalidParameter;
    }
    if (!bracesieve::presenceReady()) {
        bracesieve::fillPresence();
    }
    Stream->FilterState = nullptr;
    auto* state = static_cast<bracesieve::RtfStreamState*>(
        bracesieve::memoryHooks().allocate(sizeof(bracesieve::RtfStreamState)));
    if (state == nullptr) {
        // Always a nonzero code, so the host never takes a failed creation
        // for an open conversion.
        return lexivo::ErrorOutOfMemory;
    }
    std::memset(state, 0, sizeof(*state));
    bracesieve::initStream(state);
    Stream->FilterState = state;
    return lexivo::ResultOk;
}

LEXIVO_EXPORT ResultCode LEXIVO_CALL ReadFilteredStream(FilteredStream* Stream, void* Output,
                                                        std::uint32_t Count,
                                                        std::uint32_t* Produced) {
    *Produced = 0;
    bracesieve::RtfStreamState* state = streamState(Stream);
    if (state == nullptr) {
        return lexivo::ErrorInvalidParameter;
    }
    state->outBuffer = static_cast<std::uint8_t*>(Output);
    state->outCount = Produced;

    // First the bytes an earlier call left unscanned.
    bracesieve::scanInput(state, Count);
    if (*Produced >= Count) {
        return lexivo::ResultOk;
    }
    // Then as many blocks as it takes to fill the output or end the document.
    for (;;) {
        std::uint32_t bytesRead = 0;
        const ResultCode rc =
            Stream->ReadSource(Stream, state->inputBlock, bracesieve::inputBlockSize, &bytesRead);
        if (rc != lexivo::ResultOk) {
            return rc;
        }
        if (bytesRead > bracesieve::inputBlockSize) {
            bytesRead = bracesieve::inputBlockSize;  // never scan past the block
        }
        state->lastIndex = static_cast<std::int32_t>(bytesRead) - 1;
        state->scanIndex = 0;
        bracesieve::scanInput(state, Count);
        if (bytesRead == 0 || *Produced >= Count) {
            return lexivo::ResultOk;
        }
    }
}

LEXIVO_EXPORT ResultCode LEXIVO_CALL CloseFilteredStream(FilteredStream* Stream) {
    bracesieve::RtfStreamState* state = streamState(Stream);
    if (state != nullptr) {
        bracesieve::releaseGroups(state);
        bracesieve::memoryHooks().release(state);
        Stream->FilterState = nullptr;
    }
    return lexivo::ResultOk;
}

}  // extern "C"
