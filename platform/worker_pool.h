// BasicWorkerPool: a fixed set of threads that run the jobs handed to them,
// each job once, in the order handed over. Every thread a part of Lexivo
// runs besides the caller's is one of a pool's.
//
//   Create(threads, queueSize)  starts up to `threads` threads (at least
//                               one) with room for `queueSize` jobs waiting;
//                               null when no thread or memory can be had
//   Submit(job, context)        queues job(context), waiting while the queue
//                               is full
//   Wait()                      returns once every job submitted so far has
//                               ended
//   destructor (release)        runs every job still queued, then joins every
//                               thread: no thread of the pool is still
//                               ending when its module is unloaded or the
//                               process ends
//
// A job may itself wait for something another job or the submitting thread
// does; the pool then needs a thread for each job that waits at once.
//
// Header-only, on BasicMonitor and BasicThread, so that code which links no
// part of the platform library (a filter plug-in) can use it;
// platform::WorkerPool is the same pool for programs, behind an interface
// that brings in no system header. Nothing here throws: memory comes from
// the non-throwing new. A test may refuse the pool's memory and its thread
// starts (refusal_hook.h).
#pragma once
#include <cstddef>
#include <memory>
#include <new>

#include "platform/basic_monitor.h"
#include "platform/refusal_hook.h"

namespace platform {

class BasicWorkerPool {
  public:
    using Job = void (*)(void*);

    static std::unique_ptr<BasicWorkerPool> Create(unsigned threads, std::size_t queueSize) {
        if (threads == 0) return nullptr;
        std::unique_ptr<BasicWorkerPool> pool(
            Refused(Request::Memory) ? nullptr : new (std::nothrow) BasicWorkerPool);
        if (!pool) return nullptr;
        pool->capacity_ = queueSize == 0 ? 1 : queueSize;
        pool->queue_.reset(Refused(Request::Memory) ? nullptr
                                                    : new (std::nothrow) Entry[pool->capacity_]);
        pool->threads_.reset(Refused(Request::Memory) ? nullptr
                                                      : new (std::nothrow) BasicThread[threads]);
        if (!pool->queue_ || !pool->threads_) return nullptr;
        // As many as can be had: the jobs wait in the queue for fewer.
        while (pool->started_ < threads && pool->threads_[pool->started_].Start(Run, pool.get())) {
            pool->started_ += 1;
        }
        if (pool->started_ == 0) return nullptr;
        return pool;
    }

    BasicWorkerPool(const BasicWorkerPool&) = delete;
    BasicWorkerPool& operator=(const BasicWorkerPool&) = delete;

    ~BasicWorkerPool() {
        monitor_.Lock();
        shutdown_ = true;
        jobQueued_.WakeAll();
        monitor_.Unlock();
        for (unsigned i = 0; i < started_; ++i) threads_[i].Join();
    }

    void Submit(Job job, void* context) {
        monitor_.Lock();
        while (count_ == capacity_) queueLeft_.Wait(monitor_);
        queue_[(head_ + count_) % capacity_] = Entry{job, context};
        count_ += 1;
        jobQueued_.WakeOne();
        monitor_.Unlock();
    }

    void Wait() {
        monitor_.Lock();
        while (count_ > 0 || running_ > 0) queueLeft_.Wait(monitor_);
        monitor_.Unlock();
    }

    // The threads that run (fewer than asked when the system had no more).
    unsigned Threads() const { return started_; }

  private:
    struct Entry {
        Job job;
        void* context;
    };

    BasicWorkerPool() = default;

    static void Run(void* self) { static_cast<BasicWorkerPool*>(self)->Work(); }

    void Work() {
        monitor_.Lock();
        while (true) {
            while (count_ == 0 && !shutdown_) jobQueued_.Wait(monitor_);
            // A shutdown is obeyed once the queue is empty.
            if (count_ == 0) break;
            const Entry entry = queue_[head_];
            head_ = (head_ + 1) % capacity_;
            count_ -= 1;
            running_ += 1;
            monitor_.Unlock();
            entry.job(entry.context);
            monitor_.Lock();
            running_ -= 1;
            // Room in the queue for a submitter, or the pool idle for Wait.
            queueLeft_.WakeAll();
        }
        monitor_.Unlock();
    }

    // Set up by Create before any thread starts; read-only afterwards.
    std::unique_ptr<Entry[]> queue_;         // capacity_ entries, a ring
    std::size_t capacity_ = 0;
    std::unique_ptr<BasicThread[]> threads_;  // started_ of them run Work
    unsigned started_ = 0;

    // monitor_ guards the fields below it. Submitters and the destructor
    // write under it, the pool's threads read and write under it.
    BasicMonitor monitor_;
    BasicCondition jobQueued_;  // the threads wait on it for a job or the shutdown
    BasicCondition queueLeft_;  // Submit waits on it for room, Wait for the end of the jobs
    std::size_t head_ = 0;      // the oldest queued job; taken by a pool thread
    std::size_t count_ = 0;     // jobs queued: raised by Submit, lowered by a pool thread
    unsigned running_ = 0;      // jobs taken and not ended: pool threads only
    bool shutdown_ = false;     // set once by the destructor
};

}  // namespace platform
