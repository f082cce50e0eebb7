// Whether the threads that ran some code have ended all the way, exit work
// included, for tests of code that says it waits for its threads.
#pragma once

#include <cstdint>

namespace lexivo::test {

// A thread that calls Touch() gets a thread-local marker. The marker's
// destructor runs among the thread's last exit work, after its body has
// returned: it waits a few milliseconds, then counts the thread as ended.
// So right after code that waited for its threads returns, Ended() equals
// Touched(); after code that only let them run out, it is smaller.
class ThreadExitProbe {
  public:
    static void Touch();
    // Threads that touched the probe, and those of them that have ended.
    static std::uint64_t Touched();
    static std::uint64_t Ended();
};

}  // namespace lexivo::test
