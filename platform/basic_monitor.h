// BasicMonitor: a lock with one condition, for threads of one process that
// hand work to each other. It uses the system's light-weight primitives: on
// Windows a slim reader/writer lock and a condition variable, which need no
// kernel object (under Wine no server round trip per wake-up, as the C++
// library's mutex and condition variable there would take); on POSIX a
// pthreads mutex and condition variable.
//
// Header-only, so that code which links no part of the platform library (a
// filter plug-in) can use it as well; platform::Monitor is made of it. The
// build names the side for the target in LEXIVO_MONITOR_SIDE.
//
//   Lock(), Unlock()
//   Wait()     called locked: unlocks, sleeps until woken and locks again;
//              it may also return without a wake-up, so callers wait in a loop
//   WakeAll()  wakes every thread that waits
//
// BasicUsableProcessors() is how many processors the process may run on,
// for choosing how many threads to start (platform::UsableProcessors).
//
// BasicCondition is a further condition of a monitor's lock, for threads
// that wait for different things and are woken one at a time:
//
//   Wait(monitor)  as the monitor's Wait, with the monitor locked
//   WakeOne()      wakes one thread that waits, if any
//   WakeAll()      wakes every thread that waits
//
// BasicThread is a thread of the system's own, which must not move while
// it runs:
//
//   Start(body, context)  runs body(context) on a new thread; false when
//                         none can be had (or one was started already, or
//                         a test refuses it: refusal_hook.h)
//   Join()                waits until it has ended, if one was started (the
//                         destructor does too); every thread is joined, so
//                         that none is still ending when its module is
//                         unloaded or the process ends
//   Started()             whether one was started and is not yet joined
//
// Threads are started by a worker pool (worker_pool.h), not by its users.
#pragma once
#include "platform/refusal_hook.h"
#include LEXIVO_MONITOR_SIDE
