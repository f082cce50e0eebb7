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
//
// The thread holds a reference to the module whose code it runs and gives
// it back as it exits (FreeLibraryAndExitThread), so that a plug-in that
// releases its threads without waiting for them can be unloaded meanwhile:
// under Wine threads end one after another, each freeing the last one's
// stack, about half a millisecond each.
class BasicThread {
  public:
    BasicThread() = default;
    ~BasicThread() { Join(); }
    BasicThread(const BasicThread&) = delete;
    BasicThread& operator=(const BasicThread&) = delete;

    bool Start(void (*body)(void*), void* context) {
        if (handle_ != nullptr) return false;
        body_ = body;
        context_ = context;
        if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                reinterpret_cast<LPCSTR>(&Run), &module_)) {
            return false;
        }
        handle_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
        if (handle_ == nullptr) FreeLibrary(module_);
        return handle_ != nullptr;
    }
    void Join() {
        if (handle_ == nullptr) return;
        WaitForSingleObject(handle_, INFINITE);
        Release();
    }
    void Release() {
        if (handle_ == nullptr) return;
        CloseHandle(handle_);
        handle_ = nullptr;
    }
    bool Started() const { return handle_ != nullptr; }

  private:
    static DWORD WINAPI Run(void* self) {
        auto* thread = static_cast<BasicThread*>(self);
        // Taken before the body, which may be the last to touch *thread.
        const HMODULE module = thread->module_;
        thread->body_(thread->context_);
        FreeLibraryAndExitThread(module, 0);
    }
    HANDLE handle_ = nullptr;
    HMODULE module_ = nullptr;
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
