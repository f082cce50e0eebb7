// platform::Monitor, made of BasicMonitor, platform::WorkerPool, made of
// BasicWorkerPool, and UsableProcessors. A file of its own: the Win32 side
// of BasicMonitor brings in the system header, whose macros would rename
// functions of the rest of the layer.
#include "platform/basic_monitor.h"
#include "platform/platform.h"
#include "platform/worker_pool.h"

namespace platform {

struct Monitor::State : BasicMonitor {};

Monitor::Monitor() : state_(new State) {}
Monitor::~Monitor() { delete state_; }
void Monitor::Lock() { state_->Lock(); }
void Monitor::Unlock() { state_->Unlock(); }
void Monitor::Wait() { state_->Wait(); }
void Monitor::WakeAll() { state_->WakeAll(); }

std::unique_ptr<WorkerPool> WorkerPool::Create(unsigned threads, std::size_t queueSize) {
    std::unique_ptr<BasicWorkerPool> pool = BasicWorkerPool::Create(threads, queueSize);
    if (!pool) return nullptr;
    std::unique_ptr<WorkerPool> made(new (std::nothrow) WorkerPool(pool.get()));
    if (made) pool.release();
    return made;
}
WorkerPool::~WorkerPool() { delete pool_; }
void WorkerPool::Submit(void (*job)(void*), void* context) { pool_->Submit(job, context); }
void WorkerPool::Wait() { pool_->Wait(); }
unsigned WorkerPool::Threads() const { return pool_->Threads(); }

unsigned UsableProcessors() { return BasicUsableProcessors(); }

}  // namespace platform
