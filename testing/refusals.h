// Refusing the n-th request for memory or for a thread start that goes
// through platform/refusal_hook.h, for the tests and fuzzers of the code
// that must carry on, or fail cleanly, when the system has none to give.
// Header-only, so that the fuzzers, which link no test library, use it too.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/refusal_hook.h"

namespace lexivo::test {

// While it lives, counts the requests of the kinds it takes (on every
// thread, from 1) and refuses the one numbered `at`, and with `onwards`
// every one after it too; with `at` 0 it only counts. One at a time.
class Refusals {
  public:
    Refusals(bool memory, bool threads, std::uint64_t at = 0, bool onwards = false) {
        memory_ = memory;
        threads_ = threads;
        at_ = at;
        onwards_ = onwards;
        counted_ = 0;
        refused_ = 0;
        memoryAsked_ = 0;
        threadsAsked_ = 0;
        previous_ = platform::SetRefusalHook(&Hook);
    }
    Refusals(const Refusals&) = delete;
    Refusals& operator=(const Refusals&) = delete;
    ~Refusals() { platform::SetRefusalHook(previous_); }

    // Requests of its kinds so far, and how many of them were refused.
    std::uint64_t counted() const { return counted_.load(); }
    std::uint64_t refused() const { return refused_.load(); }
    // Requests of each kind so far, whether counted or not.
    std::uint64_t memoryAsked() const { return memoryAsked_.load(); }
    std::uint64_t threadsAsked() const { return threadsAsked_.load(); }

  private:
    static bool Hook(platform::Request request) {
        (request == platform::Request::Memory ? memoryAsked_ : threadsAsked_) += 1;
        if (!(request == platform::Request::Memory ? memory_ : threads_)) return false;
        const std::uint64_t n = counted_.fetch_add(1) + 1;
        const bool refuse = at_ != 0 && (n == at_ || (onwards_ && n > at_));
        if (refuse) refused_ += 1;
        return refuse;
    }

    static inline bool memory_ = false;
    static inline bool threads_ = false;
    static inline std::uint64_t at_ = 0;
    static inline bool onwards_ = false;
    static inline std::atomic<std::uint64_t> counted_{0};
    static inline std::atomic<std::uint64_t> refused_{0};
    static inline std::atomic<std::uint64_t> memoryAsked_{0};
    static inline std::atomic<std::uint64_t> threadsAsked_{0};
    platform::RefusalHook previous_;
};

}  // namespace lexivo::test
