#pragma once

#include <functional>

namespace testsupport {

// Serves the event loop until the condition holds or the time runs out; false on time-out.
// For waiting on queued calls, sockets and timers without fixed sleeps.
bool ProcessEventsUntil(const std::function<bool()> &ADone, int ATimeoutMSec = 30000);

// Serves the event loop for the whole time: for a test that must show that something does
// not happen, or lets a timer of the code under test run out.
void ProcessEventsFor(int AMSec);

} // namespace testsupport
