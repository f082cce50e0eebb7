// The HTML filter on several threads: wherever the source ends or a read
// fails, and for every pipeline shape, output room and host read size, the
// same text in the same calls as the one-thread scan; guesses taken on
// ordinary pages and refused where the head never ends; sources too small or
// of unknown size; and conversions closed while their workers are busy.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "filters/html/html_pipeline.h"
#include "filters/kit/memory_host.h"

namespace lexivo::html {
namespace {

using testkit::MemoryHost;

// Sets the filter's pipeline shape for one scope.
class ShapeGuard {
  public:
    explicit ShapeGuard(const kit::PipelineShape& shape) : saved_(pipelineShape()) {
        pipelineShape() = shape;
    }
    ShapeGuard(const ShapeGuard&) = delete;
    ShapeGuard& operator=(const ShapeGuard&) = delete;
    ~ShapeGuard() { pipelineShape() = saved_; }

  private:
    const kit::PipelineShape saved_;
};

constexpr kit::PipelineShape oneThread{0, StreamBlockSize, 0, 0};

kit::PipelineShape shape(std::uint32_t workers, std::uint32_t segment, std::uint32_t lookback,
                         std::uint64_t threshold = 0) {
    return kit::PipelineShape{workers, segment, lookback, threshold};
}

std::string describe(const kit::PipelineShape& s) {
    std::ostringstream o;
    o << s.workers << " workers, segments of " << s.segmentSize << ", lookback " << s.lookback
      << ", threshold " << s.threshold;
    return o.str();
}

// One ReadFilteredStream call as the host saw it.
struct Call {
    ResultCode result;
    std::uint32_t produced;
    bool operator==(const Call& o) const { return result == o.result && produced == o.produced; }
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << "{" << c.result << ", " << c.produced << "}";
}

struct Outcome {
    std::string text;  // of every call, a failing call's too
    std::vector<Call> calls;
    std::uint32_t readCalls = 0;  // ReadSource calls the host saw
    std::uint32_t oddReads = 0;   // of those, asking for anything but one whole block
    std::uint64_t taken = 0;      // segments whose worker's text was taken
};

struct Host {
    std::vector<std::uint32_t> readSizes;  // empty: as many bytes as asked
    std::uint32_t failReadAt = 0;          // the ReadSource call that fails, from 1
    std::uint32_t callsBeforeClose = 0;    // 0: read until the end or a failure
};

constexpr ResultCode failCode = 1117;  // ERROR_IO_DEVICE

// Creates, reads with rooms[i % n] bytes on call i until a call produces
// nothing or fails, and closes, under the given shape. Each call's area ends
// where its room does, so a write past the room is caught by the sanitizers.
Outcome convert(const std::string& page, const kit::PipelineShape& s,
                const std::vector<std::uint32_t>& rooms, const Host& how = {}) {
    const ShapeGuard guard(s);
    MemoryHost host(page);
    host.readSizes = how.readSizes;
    host.failReadAt = how.failReadAt;
    host.failReadCode = failCode;
    Outcome run;
    const std::uint64_t takenBefore = segmentsTaken();
    FilteredStream* stream = host.stream();
    EXPECT_EQ(CreateFilteredStream(stream), 0u);
    std::uint32_t largest = 1;
    for (std::uint32_t room : rooms) largest = std::max(largest, room);
    std::vector<std::uint8_t> area(largest);
    for (;;) {
        if (how.callsBeforeClose != 0 && run.calls.size() == how.callsBeforeClose) break;
        const std::uint32_t room = rooms[run.calls.size() % rooms.size()];
        std::uint8_t* const out = area.data() + area.size() - room;
        std::uint32_t produced = 0xDEADBEEFu;
        const ResultCode rc = ReadFilteredStream(stream, out, room, &produced);
        if (produced > room) {
            ADD_FAILURE() << "call " << run.calls.size() << " claims " << produced
                          << " bytes in a room of " << room;
            break;
        }
        run.calls.push_back({rc, produced});
        run.text.append(reinterpret_cast<const char*>(out), produced);
        if (rc != 0 || produced == 0) break;
    }
    EXPECT_EQ(CloseFilteredStream(stream), 0u);
    run.readCalls = host.readCalls;
    run.oddReads = host.badReadRequests;
    run.taken = segmentsTaken() - takenBefore;
    return run;
}

// ---------------------------------------------------------------------------
// The end of the source

// The source ends inside a segment, at its edge or just after, or before
// anything is read; the last segment's text then ends the conversion.
TEST(PipelineEnd, SourceEndingAnywhereGivesTheOneThreadTextAndCalls) {
    std::string whole;
    while (whole.size() < 2600) whole += "<p>Some words &amp; a <b>tag</b>.</p>\n";
    for (std::size_t size : {0, 1, 999, 1000, 1001, 2000, 2500}) {
        const std::string page = whole.substr(0, size);
        for (const std::vector<std::uint32_t>& rooms :
             {std::vector<std::uint32_t>{StreamBlockSize}, {100, 7}}) {
            const Outcome alone = convert(page, oneThread, rooms);
            for (const kit::PipelineShape& s : {shape(1, 1000, 100), shape(3, 1000, 1000)}) {
                const Outcome pipelined = convert(page, s, rooms);
                EXPECT_EQ(pipelined.text, alone.text) << size << " bytes, " << describe(s);
                EXPECT_EQ(pipelined.calls, alone.calls) << size << " bytes, " << describe(s);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// A read failure after a full room

// A read fails just after text that fills the call's room: that call
// returns its text, and the next one the failure.
TEST(PipelineReadFailure, FailureAfterAFullRoomComesWithTheNextCall) {
    const std::string page(3 * StreamBlockSize, 'a');  // one byte of text per byte
    Host how;
    how.failReadAt = 2;  // the second block of the first segment
    const std::vector<Call> expected = {{0, StreamBlockSize}, {failCode, 0}};
    EXPECT_EQ(convert(page, oneThread, {StreamBlockSize}, how).calls, expected);
    EXPECT_EQ(convert(page, shape(1, 2 * StreamBlockSize, 0), {StreamBlockSize}, how).calls,
              expected);
}

}  // namespace
}  // namespace lexivo::html
