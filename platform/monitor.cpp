// platform::Monitor, made of BasicMonitor, platform::Thread, made of
// BasicThread, and UsableProcessors. A file of
// its own: the Win32 side of BasicMonitor brings in the system header,
// whose macros would rename functions of the rest of the layer.
#include "platform/basic_monitor.h"
#include "platform/platform.h"

namespace platform {

struct Monitor::State : BasicMonitor {};

Monitor::Monitor() : state_(new State) {}
Monitor::~Monitor() { delete state_; }
void Monitor::Lock() { state_->Lock(); }
void Monitor::Unlock() { state_->Unlock(); }
void Monitor::Wait() { state_->Wait(); }
void Monitor::WakeAll() { state_->WakeAll(); }

struct Thread::State : BasicThread {};

Thread::Thread() : state_(new State) {}
Thread::~Thread() { delete state_; }
bool Thread::Start(void (*body)(void*), void* context) { return state_->Start(body, context); }
void Thread::Join() { state_->Join(); }
bool Thread::Started() const { return state_->Started(); }

unsigned UsableProcessors() { return BasicUsableProcessors(); }

}  // namespace platform
