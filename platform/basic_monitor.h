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
#pragma once
#include LEXIVO_MONITOR_SIDE
