#pragma once

#include "app/WorkerGroup.h"

#include <chrono>

// The threads that convert a new note's text: Markdown to HTML and the body checked
// against the note mark-up. A conversion runs inside libraries that cannot be
// interrupted, for seconds on large or odd text, so it runs apart from the account
// workers: neither a reload of the accounts nor the end of the program waits for one. A
// conversion that nobody waits for any more runs out on its thread, and its result is
// dropped by whoever receives it (StartHandOff checks its receiver).
namespace conversions {

// Starts AWork on a thread of its own; false once the process is ending.
bool Start(TWorkerGroup::TWork AWork);
// The conversions still running.
int Running();
// Waits up to ABound for every running conversion to end; true when none runs.
bool WaitIdle(std::chrono::milliseconds ABound);
// Called once the program has closed its windows, written its files and its log: when a
// conversion still runs, the process ends here with AStatus. Its normal end would run
// the libraries' exit-time clean-up (libxml2 frees its global state, static objects go)
// under the conversion's feet; what the conversion was making is not wanted any more.
// Returns when none runs.
void EndProcessIfRunning(int AStatus);

} // namespace conversions
