#pragma once

#include <chrono>

namespace testing_support {

// Runs the event loop until a marker queued now has run: everything queued on this thread before it (a
// queued signal, a posted call) has run too. False when the marker did not run within the time-out.
bool runQueuedEvents();

// Runs the event loop until a timer of the given period, started now, has fired `count` times: a timer of the
// program with that period, already running, has had as many turns on the same loop. For showing that a
// periodic step does NOT happen, where no later event of the program can show it.
bool runTimerPeriods(std::chrono::milliseconds period, int count);

}  // namespace testing_support
