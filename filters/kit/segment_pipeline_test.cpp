// The segment pipeline's threads, with a scanner that copies its input: the
// text is the source, and every worker's thread has ended, exit work
// included, when the pipeline is gone.
#include "filters/kit/segment_pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "filters/testkit/memory_host.h"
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

}  // namespace
