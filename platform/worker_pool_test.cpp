// The header-only worker pool (worker_pool.h), in a file of its own: on
// Windows it brings in the system header, whose macros would rename
// functions the layer's other tests call.
#include "platform/worker_pool.h"
#include "testing/refusals.h"
#include "testing/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

using platform::BasicWorkerPool;

TEST(BasicWorkerPool, NoThreadsIsNoPool) { EXPECT_FALSE(BasicWorkerPool::Create(0, 4)); }

// Each job adds its own index once to the sum and counts itself.
struct Tally {
    std::atomic<std::uint64_t> sum{0};
    std::atomic<int> ran{0};
};
struct Numbered {
    Tally* tally;
    std::uint64_t index;
    static void Run(void* self) {
        auto* job = static_cast<Numbered*>(self);
        lexivo::test::ThreadExitProbe::Touch();
        job->tally->sum += job->index;
        job->tally->ran += 1;
    }
};

TEST(BasicWorkerPool, RunsEveryJobOnceBeforeWaitReturns) {
    // Queues far shorter than the jobs, so that Submit waits for room; one
    // thread and several.
    constexpr int Jobs = 2000;
    const struct {
        unsigned threads;
        std::size_t queue;
    } shapes[] = {{1, 1}, {3, 2}, {8, 0}, {4, 64}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.threads << " threads, queue " << shape.queue);
        auto pool = BasicWorkerPool::Create(shape.threads, shape.queue);
        ASSERT_TRUE(pool);
        EXPECT_GE(pool->Threads(), 1u);
        EXPECT_LE(pool->Threads(), shape.threads);
        Tally tally;
        std::vector<Numbered> jobs(Jobs);
        for (int round = 0; round < 2; ++round) {
            tally.sum = 0;
            tally.ran = 0;
            for (int i = 0; i < Jobs; ++i) {
                jobs[i] = Numbered{&tally, static_cast<std::uint64_t>(i) + 1};
                pool->Submit(Numbered::Run, &jobs[i]);
            }
            pool->Wait();
            EXPECT_EQ(tally.ran.load(), Jobs);
            EXPECT_EQ(tally.sum.load(), std::uint64_t{Jobs} * (Jobs + 1) / 2);
        }
    }
}

TEST(BasicWorkerPool, ReleaseRunsTheQueuedJobsAndJoinsEveryThread) {
    const std::uint64_t touched = lexivo::test::ThreadExitProbe::Touched();
    Tally tally;
    std::vector<Numbered> jobs(500);
    {
        auto pool = BasicWorkerPool::Create(4, jobs.size());
        ASSERT_TRUE(pool);
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            jobs[i] = Numbered{&tally, i};
            pool->Submit(Numbered::Run, &jobs[i]);
        }
    }
    EXPECT_EQ(tally.ran.load(), static_cast<int>(jobs.size()));
    // Every thread that ran a job has ended all the way.
    EXPECT_GT(lexivo::test::ThreadExitProbe::Touched(), touched);
    EXPECT_EQ(lexivo::test::ThreadExitProbe::Ended(), lexivo::test::ThreadExitProbe::Touched());
}

TEST(BasicWorkerPool, RefusedThreadStartsLeaveFewerThreadsThatRunEveryJob) {
    // The threads start in turn until one cannot: refusing the n-th start
    // leaves n - 1 threads, refusing the first leaves no pool; nothing else
    // is asked for once a start has been refused.
    constexpr unsigned Asked = 4;
    for (unsigned at = 1; at <= Asked + 1; ++at) {
        SCOPED_TRACE(testing::Message() << "start " << at << " refused");
        lexivo::test::Refusals refusals(false, true, at);
        auto pool = BasicWorkerPool::Create(Asked, 8);
        const unsigned expected = std::min(at - 1, Asked);
        EXPECT_EQ(refusals.counted(), std::min(at, Asked));
        if (expected == 0) {
            EXPECT_FALSE(pool);
            continue;
        }
        ASSERT_TRUE(pool);
        EXPECT_EQ(pool->Threads(), expected);
        Tally tally;
        std::vector<Numbered> jobs(100);
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            jobs[i] = Numbered{&tally, i + 1};
            pool->Submit(Numbered::Run, &jobs[i]);
        }
        pool->Wait();
        EXPECT_EQ(tally.ran.load(), 100);
        EXPECT_EQ(tally.sum.load(), 5050u);
    }
}

TEST(BasicWorkerPool, RefusedMemoryIsNoPoolAndNoThread) {
    // The pool, its queue and its threads' table are asked for before any
    // thread starts; refusing any of them, once or from then on, gives no
    // pool, and no thread is started.
    {
        lexivo::test::Refusals counting(true, true);
        ASSERT_TRUE(BasicWorkerPool::Create(2, 2));
        ASSERT_EQ(counting.counted(), 5u) << "three allocations, two thread starts";
    }
    for (const bool onwards : {false, true}) {
        for (std::uint64_t at = 1; at <= 3; ++at) {
            SCOPED_TRACE(testing::Message() << "allocation " << at << " refused"
                                            << (onwards ? " and every one after" : ""));
            lexivo::test::Refusals refusals(true, true, at, onwards);
            EXPECT_FALSE(BasicWorkerPool::Create(2, 2));
            EXPECT_LE(refusals.counted(), 3u) << "a thread start was asked for";
        }
    }
}

}  // namespace
