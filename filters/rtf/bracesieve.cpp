// The four exports of the RTF filter library.
#include <cstring>

#include "filters/api/filter_api.h"
#include "filters/kit/block_pump.h"
#include "filters/rtf/rtf_parser.h"

using lexivo::FilteredStream;
using lexivo::ResultCode;
using lexivo::rtf::RtfStreamState;

namespace {

// "RTF", then the empty string that ends the list.
constexpr char extensionList[] = "RTF\0";

RtfStreamState* streamState(FilteredStream* Stream) {
    return Stream == nullptr ? nullptr : static_cast<RtfStreamState*>(Stream->FilterState);
}

}  // namespace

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
    auto* state =
        static_cast<RtfStreamState*>(lexivo::rtf::memoryHooks().allocate(sizeof(RtfStreamState)));
    if (state == nullptr) {
        // Always a nonzero code, so the host never takes a failed creation
        // for an open conversion.
        return lexivo::ErrorOutOfMemory;
    }
    std::memset(state, 0, sizeof(*state));
    lexivo::rtf::initStream(state);
    Stream->FilterState = state;
    return lexivo::ResultOk;
}

LEXIVO_EXPORT ResultCode LEXIVO_CALL ReadFilteredStream(FilteredStream* Stream, void* Output,
                                                        std::uint32_t Count,
                                                        std::uint32_t* Produced) {
    *Produced = 0;
    RtfStreamState* state = streamState(Stream);
    if (state == nullptr) {
        return lexivo::ErrorInvalidParameter;
    }
    state->outBuffer = static_cast<std::uint8_t*>(Output);
    state->outCount = Produced;
    return lexivo::kit::pumpBlocks(Stream, *state, *Produced, Count,
                                   [state, Count] { lexivo::rtf::scanInput(state, Count); });
}

LEXIVO_EXPORT ResultCode LEXIVO_CALL CloseFilteredStream(FilteredStream* Stream) {
    RtfStreamState* state = streamState(Stream);
    if (state != nullptr) {
        lexivo::rtf::releaseGroups(state);
        lexivo::rtf::memoryHooks().release(state);
        Stream->FilterState = nullptr;
    }
    return lexivo::ResultOk;
}

}  // extern "C"
