// peeler's pump and its writer thread over a pretend filter whose calls the
// input describes: how much text each call gives (up to a whole room, so
// that the writer thread takes blocks beside the pump), which call fails or
// claims more than its room, the size of the writer's blocks, and after how
// many bytes the destination refuses. What reaches the destination is the
// filter's text in order: all of it when the run says it finished; the text
// of every call before a failing one when the filter failed; and when a
// write failed, a start of the text, with the pump stopped within the
// writer's ring.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "peeler/driver.h"
#include "peeler/write_behind.h"

namespace {

struct Script {
    std::vector<std::uint32_t> sizes;  // text of each call
    std::size_t failAt = SIZE_MAX;     // the call that fails, if any
    bool overclaims = false;           // it claims more than its room instead
    std::size_t calls = 0;
    std::uint8_t seed = 0;
};
Script script;

std::uint8_t byteAt(std::uint64_t offset) {
    return static_cast<std::uint8_t>(offset * 131 + script.seed + (offset >> 9));
}

std::uint64_t given = 0;  // bytes the pretend filter has produced

lexivo::ResultCode LEXIVO_CALL fakeRead(lexivo::FilteredStream*, void* output, std::uint32_t room,
                                        std::uint32_t* produced) {
    *produced = 0;
    const std::size_t call = script.calls++;
    if (call == script.failAt) {
        if (script.overclaims) {
            *produced = room + 1;
            return 0;
        }
        return 31;  // ERROR_GEN_FAILURE
    }
    if (call >= script.sizes.size()) return 0;
    const std::uint32_t n = std::min(script.sizes[call], room);
    auto* out = static_cast<std::uint8_t*>(output);
    for (std::uint32_t i = 0; i < n; ++i) out[i] = byteAt(given + i);
    given += n;
    *produced = n;
    return 0;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || size > 200) return 0;
    script = Script{};
    given = 0;
    script.seed = data[0];
    const std::uint32_t blockSize = lexivo::StreamBlockSize * (1u + data[1] % 4);
    // The destination refuses the block in which its byte refuseAt falls.
    const std::uint64_t refuseAt =
        data[2] < 128 ? UINT64_MAX : std::uint64_t{data[2] - 128u} * 37000u;
    if (data[3] >= 200) {
        script.failAt = data[3] % 16;
        script.overclaims = data[3] % 2 == 1;
    }
    for (std::size_t i = 4; i < size; ++i) {
        // 0 ends the text; else a whole room or a piece of one.
        const std::uint32_t sizes[] = {lexivo::StreamBlockSize, lexivo::StreamBlockSize - 1,
                                       1,     7,     4096,   65535 / 2, 0};
        const std::uint32_t n = data[i] < 224 ? sizes[data[i] % 6] : 1u + data[i] * 211u;
        if (data[i] == 255) break;
        script.sizes.push_back(n);
    }

    std::string written;
    std::size_t blocksAfterRefusal = 0;
    bool refused = false;
    peeler::WriteBehind output(
        [&](const std::uint8_t* bytes, std::uint32_t count) {
            if (refused) {
                ++blocksAfterRefusal;
                return false;
            }
            if (written.size() + count > refuseAt) {
                refused = true;
                return false;
            }
            written.append(reinterpret_cast<const char*>(bytes), count);
            return true;
        },
        blockSize);
    peeler::FilterElemType element;
    element.ReadFilteredStream = &fakeRead;
    lexivo::FilteredStream record{};
    const peeler::PumpOutcome outcome = peeler::Pump(element, &record, output);

    // What was written is the start of the filter's text, byte for byte.
    for (std::size_t i = 0; i < written.size(); ++i) {
        check(static_cast<std::uint8_t>(written[i]) == byteAt(i));
    }
    switch (outcome) {
    case peeler::PumpOutcome::Finished:
        check(!refused && script.calls > script.sizes.size() && written.size() == given);
        break;
    case peeler::PumpOutcome::ReadFailed:
        check(!refused && script.failAt < script.calls && written.size() == given);
        break;
    case peeler::PumpOutcome::WriteFailed:
        check(refused);
        // Learned within the ring: at most that many blocks' worth of calls
        // after the refused one.
        check(given <= refuseAt + std::uint64_t{blockSize} * (peeler::WriteBehind::Blocks + 1));
        break;
    }
    return 0;
}
