// A small filter made with the kit, for the test of the exports it writes:
// its text is the source's bytes, or with KIT_PROBE_UTF8 also their UTF-8
// reading as Latin-1 through CreateFilteredStreamAs. A source that starts
// with "refuse" is refused (13). Two more exports let the test fail the
// next allocation and count the blocks alive.
#include <cstdlib>
#include <cstring>

#include "filters/api/filter_api.h"
#include "filters/kit/block_pump.h"
#include "filters/kit/filter_exports.h"

namespace {

bool failNextAllocation = false;
int liveBlocks = 0;

struct ProbeState : lexivo::kit::InputBlock {
    bool utf8;
    std::uint8_t pending;  // the second byte of a UTF-8 pair the room cut off
};

// Copies the held bytes until they are used up or the room is full; in UTF-8
// a byte above 127 becomes two, which a full room may split.
void scan(ProbeState& state, std::uint8_t* out, std::uint32_t room, std::uint32_t& produced) {
    if (state.pending != 0 && produced < room) {
        out[produced++] = state.pending;
        state.pending = 0;
    }
    while (state.scanIndex <= state.lastIndex && produced < room && state.pending == 0) {
        const std::uint8_t b = state.inputBlock[state.scanIndex++];
        if (state.utf8 && b >= 0x80) {
            out[produced++] = static_cast<std::uint8_t>(0xC0 | b >> 6);
            state.pending = static_cast<std::uint8_t>(0x80 | (b & 0x3F));
            if (produced < room) {
                out[produced++] = state.pending;
                state.pending = 0;
            }
        } else {
            out[produced++] = b;
        }
    }
}

struct ProbeFilter {
    using State = ProbeState;
    static constexpr char extensions[] = "PRB\0";
#ifdef KIT_PROBE_UTF8
    static constexpr lexivo::ResultCode closeWithoutConversion = lexivo::ErrorInvalidParameter;
#else
    static constexpr lexivo::ResultCode closeWithoutConversion = lexivo::ResultOk;
#endif

    static void* allocate(std::size_t size) {
        if (failNextAllocation) {
            failNextAllocation = false;
            return nullptr;
        }
        void* block = std::malloc(size);
        if (block != nullptr) ++liveBlocks;
        return block;
    }
    static void release(void* block) {
        --liveBlocks;
        std::free(block);
    }

    static lexivo::ResultCode open(lexivo::FilteredStream* stream, State& state) {
        std::uint32_t got = 0;
        const lexivo::ResultCode rc = lexivo::kit::readBlock(stream, state.inputBlock, &got);
        if (rc != lexivo::ResultOk) return rc;
        if (got > lexivo::StreamBlockSize) got = lexivo::StreamBlockSize;
        if (got >= 6 && std::memcmp(state.inputBlock, "refuse", 6) == 0) {
            return lexivo::ErrorInvalidData;
        }
        state.scanIndex = 0;
        state.lastIndex = static_cast<std::int32_t>(got) - 1;
        return lexivo::ResultOk;
    }
#ifdef KIT_PROBE_UTF8
    static lexivo::ResultCode openUtf8(lexivo::FilteredStream* stream, State& state) {
        state.utf8 = true;
        return open(stream, state);
    }
#endif

    static lexivo::ResultCode read(lexivo::FilteredStream* stream, State& state,
                                   std::uint8_t* output, std::uint32_t room,
                                   std::uint32_t* produced, std::uint64_t* bytesRead) {
        return lexivo::kit::pumpBlocks(
            stream, state, *produced, room, [&] { scan(state, output, room, *produced); },
            bytesRead);
    }

    static void close(State&) {}
};

}  // namespace

#ifdef KIT_PROBE_UTF8
LEXIVO_FILTER_EXPORTS_WITH_UTF8(ProbeFilter)
#else
LEXIVO_FILTER_EXPORTS(ProbeFilter)
#endif

extern "C" {
LEXIVO_EXPORT void LEXIVO_CALL KitProbeFailNextAllocation() { failNextAllocation = true; }
LEXIVO_EXPORT int LEXIVO_CALL KitProbeLiveBlocks() { return liveBlocks; }
}
