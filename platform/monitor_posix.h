// The POSIX side of BasicMonitor (basic_monitor.h).
#pragma once
#include <pthread.h>

namespace platform {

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
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t condition_ = PTHREAD_COND_INITIALIZER;
};

}  // namespace platform
