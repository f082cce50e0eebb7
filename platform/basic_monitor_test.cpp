// The header-only part of the layer for threads (basic_monitor.h), in a file
// of its own: on Windows it brings in the system header, whose macros would
// rename functions the layer's other tests call.
#include "platform/basic_monitor.h"
#include "testing/threads.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(BasicCondition, WakesTheThreadsThatWaitForWhatChanged) {
    // Workers wait on one condition for jobs, the main thread on another
    // for their results, all under one lock, and each side wakes one
    // thread of the other at a time, as the filters' pipeline does. A
    // wake-up lost or given to the wrong side hangs the test.
    platform::BasicMonitor monitor;
    platform::BasicCondition jobQueued;
    platform::BasicCondition jobDone;
    constexpr int Jobs = 3000;
    int queued = 0, taken = 0, done = 0, idle = 0;
    bool stopping = false;
    const auto work = [&] {
        monitor.Lock();
        while (true) {
            while (!stopping && taken == queued) {
                ++idle;
                jobQueued.Wait(monitor);
                --idle;
            }
            if (stopping) break;
            ++taken;
            monitor.Unlock();
            monitor.Lock();
            ++done;
            jobDone.WakeOne();
        }
        monitor.Unlock();
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i) workers.emplace_back(work);
    for (int k = 1; k <= Jobs; ++k) {
        monitor.Lock();
        ++queued;
        if (idle > 0) jobQueued.WakeOne();
        // Every few jobs the main thread waits for all of them.
        if (k % 7 == 0) {
            while (done != queued) jobDone.Wait(monitor);
        }
        monitor.Unlock();
    }
    monitor.Lock();
    while (done != Jobs) jobDone.Wait(monitor);
    stopping = true;
    jobQueued.WakeAll();
    monitor.Unlock();
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(taken, Jobs);
}

struct Runs {
    platform::BasicMonitor monitor;
    int count = 0;
};

// Counts a run, with the thread's exit watched by the probe.
void CountRun(void* context) {
    lexivo::test::ThreadExitProbe::Touch();
    auto* runs = static_cast<Runs*>(context);
    runs->monitor.Lock();
    ++runs->count;
    runs->monitor.Unlock();
}

TEST(BasicThread, RunsItsBodyOnceAndHasEndedWhenJoined) {
    using lexivo::test::ThreadExitProbe;
    Runs runs;
    platform::BasicThread thread;
    EXPECT_FALSE(thread.Started());
    for (int round = 1; round <= 2; ++round) {
        const std::uint64_t ended = ThreadExitProbe::Ended();
        ASSERT_TRUE(thread.Start(CountRun, &runs));
        EXPECT_TRUE(thread.Started());
        EXPECT_FALSE(thread.Start(CountRun, &runs)) << "a second start of one thread";
        thread.Join();
        EXPECT_FALSE(thread.Started());
        EXPECT_EQ(runs.count, round) << "started again once it has ended";
        // The thread's exit work is done, not only its body.
        EXPECT_EQ(ThreadExitProbe::Ended(), ended + 1);
    }
    thread.Join();  // nothing to wait for
}

TEST(BasicThread, DestructorJoins) {
    using lexivo::test::ThreadExitProbe;
    Runs runs;
    const std::uint64_t ended = ThreadExitProbe::Ended();
    {
        platform::BasicThread thread;
        ASSERT_TRUE(thread.Start(CountRun, &runs));
    }
    EXPECT_EQ(runs.count, 1);
    EXPECT_EQ(ThreadExitProbe::Ended(), ended + 1);
}

}  // namespace
