// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// Terminate and stay resident, and the program's end.
//
// PrepareResident must be the first thing main does, before any thread is started and before any
// output: unless TORBA_FOREGROUND=1 it forks, and the parent waits and returns to the shell with
// the child's exit code, or with 0 the moment the child goes resident. From here on a write to a
// pipe whose reader has gone fails instead of ending the program.
void PrepareResident();

// DOS function 31h with return code 0. On success the shell gets exit code 0, the program lets go
// of the terminal and its standard streams, goes on with its threads, and this call never
// returns: when SIGTERM, SIGINT or SIGHUP arrives the hook registered with OnTerminate runs and
// the program ends with exit code 0. With TORBA_FOREGROUND=1 the program stays in the foreground
// and waits for those signals the same way. Returns only when the program cannot go resident.
void TerminateStayResident();

// The hook run when a resident (or foreground-resident) program is told to end.
void OnTerminate(std::function<void()> hook);

// Ends the resident program as the end signals do (the OnTerminate hook runs), but with
// exitCode. Callable from any thread; it does not wait. Called before the program is resident,
// it makes TerminateStayResident return.
void EndResidentWith(int exitCode);

// DOS function 4Ch: flushes the standard output and ends with the exit code (also in the parent
// waiting after PrepareResident). The end is immediate, as on DOS: static destructors and atexit
// handlers do not run (other threads may still be using those objects), so restore what must be
// restored (the terminal, the lines) before calling it. The runtime files the program still
// owns (runtime_files.h) are removed.
[[noreturn]] void Terminate(int exitCode);
