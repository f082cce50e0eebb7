// The segment pipeline's threads, with a scanner that copies its input: the
// text is the source, and every worker's thread has ended, exit work
// included, when the pipeline is gone. Memory and threads refused where the
// pipeline asks for them: no pipeline, the calling thread's scan, or an
// out-of-memory result after a start of the text.
#include "filters/kit/segment_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "filters/testkit/memory_host.h"
#include "testing/refusals.h"
#include "testing/threads.h"

namespace {

using lexivo::kit::ByteArea;
using lexivo::kit::PipelineShape;
using lexivo::kit::SegmentPipeline;
using lexivo::test::ThreadExitProbe;

std::thread::id testThread;

struct CopyAdapter {
    struct Truth : lexivo::kit::InputBlock {
        Truth() : InputBlock{{}, 0, -1} {}
    };
    // A scan that takes a while, longest on the calling thread, so that
    // the workers, however slowly they start, find segments left to take.
    static void slowDown() {
        const bool caller = std::this_thread::get_id() == testThread;
        std::this_thread::sleep_for(std::chrono::microseconds(caller ? 1000 : 100));
    }
    static bool copy(const std::uint8_t* bytes, std::size_t size, ByteArea& out) {
        if (size == 0) return true;
        if (!out.reserve(size)) return false;
        std::memcpy(out.end(), bytes, size);
        out.add(size);
        return true;
    }
    struct Guess {
        bool speculate(const std::uint8_t* bytes, std::size_t lookback, std::size_t size,
                       ByteArea& out) {
            // The calling thread scans segments too; only workers' threads end.
            if (std::this_thread::get_id() != testThread) ThreadExitProbe::Touch();
            slowDown();
            return copy(bytes + lookback, size, out);
        }
        bool adopt(Truth&) { return true; }
    };
    static bool scan(Truth&, const std::uint8_t* bytes, std::size_t size, ByteArea& out) {
        slowDown();
        return copy(bytes, size, out);
    }
};

std::string Source(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i * 7 % 26);
    return text;
}

TEST(SegmentPipeline, EveryWorkerThreadHasEndedWhenThePipelineIsGone) {
    testThread = std::this_thread::get_id();
    const std::string source = Source(3 << 20);
    struct Case {
        const char* what;
        PipelineShape shape;
        bool toTheEnd;  // read all the text, or stop after the first call
    };
    const Case cases[] = {
        {"read to the end", {4, 8192, 64, 0}, true},
        {"closed early", {4, 8192, 64, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t touched = ThreadExitProbe::Touched();
        lexivo::testkit::MemoryHost host(source);
        CopyAdapter::Truth truth;
        auto pipeline = SegmentPipeline<CopyAdapter>::create(c.shape, truth);
        ASSERT_TRUE(pipeline);
        std::string text;
        std::vector<std::uint8_t> room(lexivo::StreamBlockSize);
        bool over = false;
        while (!over) {
            std::uint32_t produced = 0;
            ASSERT_EQ(pipeline->read(host.stream(), truth, room.data(), lexivo::StreamBlockSize,
                                     &produced, &over),
                      lexivo::ResultOk);
            text.append(reinterpret_cast<const char*>(room.data()), produced);
            if (!c.toTheEnd) break;
        }
        pipeline.reset();
        // Read only after the destructor has returned: each worker's thread
        // that scanned a segment has ended by then.
        const std::uint64_t ended = ThreadExitProbe::Ended();
        EXPECT_EQ(ended, ThreadExitProbe::Touched());
        if (c.toTheEnd) {
            EXPECT_GT(ThreadExitProbe::Touched(), touched) << "no worker scanned a segment";
            EXPECT_TRUE(text == source) << "the text is not the source";
        }
    }
}

// Reads the pipeline's text until it is over or a call fails.
struct Drained {
    std::string text;
    lexivo::ResultCode code = lexivo::ResultOk;
};
Drained drain(SegmentPipeline<CopyAdapter>& pipeline, lexivo::testkit::MemoryHost& host,
              CopyAdapter::Truth& truth) {
    Drained d;
    std::vector<std::uint8_t> room(lexivo::StreamBlockSize);
    bool over = false;
    while (!over && d.code == lexivo::ResultOk) {
        std::uint32_t produced = 0;
        d.code = pipeline.read(host.stream(), truth, room.data(), lexivo::StreamBlockSize,
                               &produced, &over);
        d.text.append(reinterpret_cast<const char*>(room.data()), produced);
    }
    return d;
}

constexpr PipelineShape refusalShape{3, 8192, 64, 0};

TEST(SegmentPipeline, RefusedMemoryAtTheStartIsNoPipeline) {
    // Every allocation of the start is needed: refusing any one of them,
    // or every one from it on, leaves no pipeline (and nothing allocated,
    // which the sanitizer build checks).
    testThread = std::this_thread::get_id();
    std::uint64_t allocations = 0;
    {
        lexivo::test::Refusals counting(true, false);
        CopyAdapter::Truth truth;
        ASSERT_TRUE(SegmentPipeline<CopyAdapter>::create(refusalShape, truth));
        allocations = counting.counted();
    }
    // The pipeline, each slot's input, guess and text, and the pool's own.
    ASSERT_GE(allocations, 1u + 3u * (refusalShape.workers + 6));
    for (const bool onwards : {false, true}) {
        for (std::uint64_t at = 1; at <= allocations; ++at) {
            SCOPED_TRACE(testing::Message() << "allocation " << at << " refused"
                                            << (onwards ? " and every one after" : ""));
            lexivo::test::Refusals refusals(true, false, at, onwards);
            CopyAdapter::Truth truth;
            EXPECT_FALSE(SegmentPipeline<CopyAdapter>::create(refusalShape, truth));
        }
    }
}

TEST(SegmentPipeline, RefusedThreadStartsLeaveFewerWorkersOrNoPipeline) {
    // No first thread: no pipeline. A later one: the workers there are give
    // the whole text.
    testThread = std::this_thread::get_id();
    const std::string source = Source(1 << 20);
    for (std::uint64_t at = 1; at <= refusalShape.workers; ++at) {
        SCOPED_TRACE(testing::Message() << "thread start " << at << " refused");
        lexivo::test::Refusals refusals(false, true, at);
        CopyAdapter::Truth truth;
        auto pipeline = SegmentPipeline<CopyAdapter>::create(refusalShape, truth);
        EXPECT_EQ(refusals.refused(), 1u);
        if (at == 1) {
            EXPECT_FALSE(pipeline);
            continue;
        }
        ASSERT_TRUE(pipeline);
        lexivo::testkit::MemoryHost host(source);
        const Drained d = drain(*pipeline, host, truth);
        EXPECT_EQ(d.code, lexivo::ResultOk);
        EXPECT_TRUE(d.text == source) << "the text is not the source";
    }
}

// Refuses the text's growth on one side: on the workers' threads, or on the
// calling thread once the pipeline has started.
std::atomic<bool> refuseOnWorkers{false};
std::atomic<bool> refuseOnCaller{false};
std::atomic<int> growthRefused{0};
bool refuseGrowth(platform::Request request) {
    if (request != platform::Request::Memory) return false;
    const bool caller = std::this_thread::get_id() == testThread;
    const bool refuse = caller ? refuseOnCaller.load() : refuseOnWorkers.load();
    if (refuse) growthRefused += 1;
    return refuse;
}

TEST(SegmentPipeline, RefusedGrowthOnAWorkerLeavesTheSegmentToTheCallingThread) {
    // Whole blocks of 65,536 bytes make every segment outgrow the text area
    // a slot starts with; a worker that cannot grow it gives up its guess,
    // and the calling thread scans the segment instead.
    testThread = std::this_thread::get_id();
    const std::string source = Source(1 << 20);
    refuseOnWorkers = true;
    refuseOnCaller = false;
    growthRefused = 0;
    const platform::RefusalHook previous = platform::SetRefusalHook(&refuseGrowth);
    CopyAdapter::Truth truth;
    auto pipeline = SegmentPipeline<CopyAdapter>::create(refusalShape, truth);
    ASSERT_TRUE(pipeline);
    lexivo::testkit::MemoryHost host(source);
    const Drained d = drain(*pipeline, host, truth);
    pipeline.reset();
    platform::SetRefusalHook(previous);
    EXPECT_EQ(d.code, lexivo::ResultOk);
    EXPECT_TRUE(d.text == source) << "the text is not the source";
    EXPECT_GT(growthRefused.load(), 0) << "no worker grew a segment's text";
}

TEST(SegmentPipeline, RefusedGrowthOnTheCallingThreadIsOutOfMemory) {
    // The calling thread's own scan cannot grow its text: the call fails
    // with out-of-memory, after a start of the text, and the pipeline is
    // over.
    testThread = std::this_thread::get_id();
    const std::string source = Source(1 << 20);
    for (const bool workersToo : {false, true}) {
        SCOPED_TRACE(workersToo ? "every thread refused" : "the calling thread refused");
        refuseOnWorkers = false;
        refuseOnCaller = false;
        const platform::RefusalHook previous = platform::SetRefusalHook(&refuseGrowth);
        CopyAdapter::Truth truth;
        auto pipeline = SegmentPipeline<CopyAdapter>::create(refusalShape, truth);
        ASSERT_TRUE(pipeline);
        refuseOnCaller = true;
        refuseOnWorkers = workersToo;
        lexivo::testkit::MemoryHost host(source);
        std::vector<std::uint8_t> room(lexivo::StreamBlockSize);
        std::string text;
        bool over = false;
        lexivo::ResultCode code = lexivo::ResultOk;
        while (!over && code == lexivo::ResultOk) {
            std::uint32_t produced = 0;
            code = pipeline->read(host.stream(), truth, room.data(), lexivo::StreamBlockSize,
                                  &produced, &over);
            text.append(reinterpret_cast<const char*>(room.data()), produced);
        }
        pipeline.reset();
        platform::SetRefusalHook(previous);
        EXPECT_EQ(code, lexivo::ErrorOutOfMemory);
        EXPECT_TRUE(over);
        EXPECT_LT(text.size(), source.size());
        EXPECT_EQ(source.compare(0, text.size(), text), 0) << "the text is no start of the source";
    }
}

TEST(SegmentPipeline, SwitchWithoutAPipelineLeavesTheCallsToTheBlockPump) {
    // A pipeline that cannot start is tried once: that call and every later
    // one go to the block pump, and none is counted as started.
    testThread = std::this_thread::get_id();
    lexivo::kit::PipelineSwitch<CopyAdapter> threads{};
    lexivo::kit::PipelineCounts counts;
    lexivo::testkit::MemoryHost host(Source(1000));
    CopyAdapter::Truth truth;
    std::uint8_t area[64];
    lexivo::test::Refusals refusals(true, true, 1, true);
    for (int call = 0; call < 3; ++call) {
        std::uint32_t produced = 0;
        lexivo::ResultCode rc = lexivo::ResultOk;
        EXPECT_FALSE(threads.read(host.stream(), truth, refusalShape, counts, area, sizeof area,
                                  &produced, &rc));
        EXPECT_EQ(produced, 0u);
    }
    EXPECT_TRUE(threads.tried);
    EXPECT_EQ(threads.pipeline, nullptr);
    EXPECT_EQ(counts.startedSoFar(), 0u);
    EXPECT_EQ(refusals.counted(), 1u) << "a pipeline was asked for more than once";
    EXPECT_EQ(host.readCalls, 0u);
}

}  // namespace
