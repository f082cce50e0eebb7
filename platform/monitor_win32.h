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

// The processors of the process's affinity mask, else all the system has;
// at least 1.
inline unsigned BasicUsableProcessors() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors != 0 ? info.dwNumberOfProcessors : 1;
}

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
    friend class BasicCondition;
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

// A thread of the system's own. Under Wine the C++ library's std::thread
// (winpthreads) costs its starter some 0.3 ms more and its joiner 0.2 ms
// more, in server round trips, than CreateThread and one wait.
class BasicThread {
  public:
    BasicThread() = default;
    ~BasicThread() { Join(); }
    BasicThread(const BasicThread&) = delete;
    BasicThread& operator=(const BasicThread&) = delete;

    bool Start(void (*body)(void*), void* context) {
        if (handle_ != nullptr) return false;
        if (Refused(Request::Thread)) return false;
        body_ = body;
        context_ = context;
        handle_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
        return handle_ != nullptr;
    }
    // Returns once the thread has ended, its exit work in the C library
    // and in the system done.
    void Join() {
        if (handle_ == nullptr) return;
        WaitForSingleObject(handle_, INFINITE);
        CloseHandle(handle_);
        handle_ = nullptr;
    }
    bool Started() const { return handle_ != nullptr; }

  private:
    static DWORD WINAPI Run(void* self) {
        auto* thread = static_cast<BasicThread*>(self);
        thread->body_(thread->context_);
        return 0;
    }
    HANDLE handle_ = nullptr;
    void (*body_)(void*) = nullptr;
    void* context_ = nullptr;
};

class BasicCondition {
  public:
    BasicCondition() = default;
    BasicCondition(const BasicCondition&) = delete;
    BasicCondition& operator=(const BasicCondition&) = delete;

    void Wait(BasicMonitor& monitor) {
        SleepConditionVariableSRW(&condition_, &monitor.lock_, INFINITE, 0);
    }
    void WakeOne() { WakeConditionVariable(&condition_); }
    void WakeAll() { WakeAllConditionVariable(&condition_); }

  private:
    CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

}  // namespace platform
