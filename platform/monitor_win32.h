// The Win32 side of BasicMonitor (basic_monitor.h).
#pragma once
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform {

class BasicMonitor {
  public:
    BasicMonitor() = default;
    BasicMonitor(const BasicMonitor&) = delete;
    BasicMonitor& operator=(const BasicMonitor&) = delete;

    void Lock() { AcquireSRWLockExclusive(&lock_); }
    void Unlock() { ReleaseSRWLockExclusive(&lock_); }
    void Wait() { SleepConditionVariableSRW(&condition_, &lock_, INFINITE, 0); }
    void WakeAll() { WakeAllConditionVariable(&condition_); }

  private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

}  // namespace platform
