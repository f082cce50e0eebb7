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
