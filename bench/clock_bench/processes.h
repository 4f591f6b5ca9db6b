// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The clock bench's processes and their usage: CPU time and context switches, spinners that
// keep every core busy, SCHED_FIFO, and percentiles of a run.

#include <sys/types.h>

#include <cstdint>
#include <vector>

constexpr double TickNs = 1e9 / 1920;

struct Usage {
  double CpuSeconds;
  long Switches;  // voluntary + involuntary context switches of every thread
};

// RUSAGE_SELF: every thread of the process; RUSAGE_THREAD: the caller.
Usage UsageOf(int who);
double Percentile(const std::vector<int64_t>& sorted, double fraction);
std::vector<pid_t> StartSpinners(unsigned count);
void StopSpinners(const std::vector<pid_t>& spinners);
bool TakeFifo(int priority);
