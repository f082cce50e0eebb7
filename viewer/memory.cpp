/*
 * Tests by a trial mapping whether memory is short, and passes shortage to the new handler.
 */
#include "viewer/memory.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <new>

namespace viewer {

bool FailedForMemory(int error) {
    if (error == ENOMEM) return true;
    constexpr std::size_t Probe = std::size_t{1} << 20;
    // Mapped directly, since operator new would itself call the handler or throw.
    void* room = mmap(nullptr, Probe, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) return true;
    munmap(room, Probe);
    return false;
}

void MemoryRanOut() {
    // Read once, so the null test and the call see the same handler.
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
}

}  // namespace viewer
