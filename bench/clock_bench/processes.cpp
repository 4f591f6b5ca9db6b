// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/clock_bench/processes.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Small helpers around getrusage, fork and pthread_setschedparam that let a benchmark measure its
// own cost and load the processor while it runs.
Usage UsageOf(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return {usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
          usage.ru_nvcsw + usage.ru_nivcsw};
}

double Percentile(const std::vector<int64_t>& sorted, double fraction) {
  if (sorted.empty())
    return 0;
  // The cast rounds down to a real sample without interpolating: with 10 samples and 0.99, 0.99 *
  // 9 = 8.91 picks index 8.
  size_t index = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return static_cast<double>(sorted[index]);
}

std::vector<pid_t> StartSpinners(unsigned count) {
  std::vector<pid_t> spinners;
  for (unsigned i = 0; i < count; ++i) {
    pid_t child = fork();
    if (child == 0) {
      volatile uint64_t spin = 0;
      for (;;) spin = spin + 1;
    }
    // A failed fork gives -1, and kill(-1) would signal every process the user may signal, so just
    // real children are kept.
    if (child > 0)
      spinners.push_back(child);
  }
  return spinners;
}

void StopSpinners(const std::vector<pid_t>& spinners) {
  for (pid_t child : spinners) kill(child, SIGKILL);
  for (pid_t child : spinners) waitpid(child, nullptr, 0);
}

bool TakeFifo(int priority) {
  sched_param parameter{};
  parameter.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
}
