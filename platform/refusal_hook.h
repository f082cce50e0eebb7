// A test's say over the memory and the threads that the worker pool and the
// filters' segment pipeline ask the system for. Each such request first asks
// Refused(), which asks the hook a test has set, if any; a refused request
// takes the path the code takes when the system has nothing to give. So a
// test or a fuzzer can refuse the n-th allocation or thread start and see
// the fallback run.
//
// The product sets no hook: a request then costs one relaxed load and a
// branch, beside an allocation or a thread start, never in a scan loop.
// Header-only, without a system header, so that a filter plug-in can use it
// (each plug-in then has a hook of its own, which nothing sets).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace platform {

enum class Request { Memory, Thread };

// Whether to refuse the request; called on the thread that makes it.
using RefusalHook = bool (*)(Request);

inline std::atomic<RefusalHook> refusalHook{nullptr};

// Sets the hook (null: none) and returns the one it replaces. Set it while
// no pool or pipeline runs.
inline RefusalHook SetRefusalHook(RefusalHook hook) { return refusalHook.exchange(hook); }

inline bool Refused(Request request) {
    const RefusalHook hook = refusalHook.load(std::memory_order_relaxed);
    return hook != nullptr && hook(request);
}

// std::malloc and std::realloc, unless the hook refuses the memory.
inline void* RefusableMalloc(std::size_t size) {
    return Refused(Request::Memory) ? nullptr : std::malloc(size);
}
inline void* RefusableRealloc(void* block, std::size_t size) {
    return Refused(Request::Memory) ? nullptr : std::realloc(block, size);
}

}  // namespace platform
