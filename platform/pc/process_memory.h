#pragma once

#include <cstdint>

// CLOCK_MONOTONIC in nanoseconds.
int64_t MonotonicNs();

// Locks what the process has mapped (mlockall of the current mappings); false when refused.
bool LockProcessMemory();
