// The POSIX side of BasicMonitor (basic_monitor.h).
#pragma once
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace platform {

// The processors of the process's affinity, else those online; at least 1.
inline unsigned BasicUsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

class BasicMonitor {
  public:
    BasicMonitor() = default;
    ~BasicMonitor() {
        pthread_cond_destroy(&condition_);
        pthread_mutex_destroy(&mutex_);
    }
    BasicMonitor(const BasicMonitor&) = delete;
    BasicMonitor& operator=(const BasicMonitor&) = delete;

    void Lock() { pthread_mutex_lock(&mutex_); }
    void Unlock() { pthread_mutex_unlock(&mutex_); }
    void Wait() { pthread_cond_wait(&condition_, &mutex_); }
    void WakeAll() { pthread_cond_broadcast(&condition_); }

  private:
    friend class BasicCondition;
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t condition_ = PTHREAD_COND_INITIALIZER;
};

// A thread of the system's own (see the Win32 side for why not std::thread).
class BasicThread {
  public:
    BasicThread() = default;
    ~BasicThread() { Join(); }
    BasicThread(const BasicThread&) = delete;
    BasicThread& operator=(const BasicThread&) = delete;

    bool Start(void (*body)(void*), void* context) {
        if (started_) return false;
        if (Refused(Request::Thread)) return false;
        body_ = body;
        context_ = context;
        started_ = pthread_create(&thread_, nullptr, Run, this) == 0;
        return started_;
    }
    void Join() {
        if (!started_) return;
        pthread_join(thread_, nullptr);
        started_ = false;
    }
    bool Started() const { return started_; }

  private:
    static void* Run(void* self) {
        auto* thread = static_cast<BasicThread*>(self);
        thread->body_(thread->context_);
        return nullptr;
    }
    pthread_t thread_{};
    bool started_ = false;
    void (*body_)(void*) = nullptr;
    void* context_ = nullptr;
};

class BasicCondition {
  public:
    BasicCondition() = default;
    ~BasicCondition() { pthread_cond_destroy(&condition_); }
    BasicCondition(const BasicCondition&) = delete;
    BasicCondition& operator=(const BasicCondition&) = delete;

    void Wait(BasicMonitor& monitor) { pthread_cond_wait(&condition_, &monitor.mutex_); }
    void WakeOne() { pthread_cond_signal(&condition_); }
    void WakeAll() { pthread_cond_broadcast(&condition_); }

  private:
    pthread_cond_t condition_ = PTHREAD_COND_INITIALIZER;
};

}  // namespace platform
