// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The files this process has made in the runtime folder (a vector's socket, a virtual line's,
// a record), so that an end that cannot take each away in order (an error exit, a signal that
// kills the program, a thread's crash) still leaves none behind. A file is known by its path and
// by what it was when it was owned (device and inode): one replaced since (a keyer hooked over
// this one) is not this process's any more and is left alone.

// Owns the file at path as it is now; false when it is not there or the table (16) is full.
bool OwnRuntimeFile(const std::string& path);
// Before the file is taken away in order, or handed to another program.
void DisownRuntimeFile(const std::string& path);

// Removes the files still owned, and this process's private names (.kind-NN-PID-N) in their
// folder. Async-signal-safe: a handler of a fatal signal calls it.
void RemoveOwnRuntimeFiles();

// From here on a signal that would end the program without a word (SIGQUIT, SIGSEGV, SIGABRT,
// SIGUSR1, ...) first removes the files still owned, then has its usual effect (or that of a
// handler set before, such as a sanitizer's).
void RemoveOwnRuntimeFilesOnFatalSignals();
