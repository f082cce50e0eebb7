#include "testing/threads.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace lexivo::test {

namespace {

std::atomic<std::uint64_t> touched{0};
std::atomic<std::uint64_t> ended{0};

struct Marker {
    Marker() { touched += 1; }
    ~Marker() {
        // Long enough that code which did not wait is seen to return first.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ended += 1;
    }
};

}  // namespace

void ThreadExitProbe::Touch() {
    thread_local Marker marker;
    (void)marker;
}

std::uint64_t ThreadExitProbe::Touched() { return touched.load(); }
std::uint64_t ThreadExitProbe::Ended() { return ended.load(); }

}  // namespace lexivo::test
