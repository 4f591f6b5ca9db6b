// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/edge_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

#include <atomic>

namespace {

constexpr int EdgePriority = 70;  // SCHED_FIFO; the clock runs at 80
std::atomic<bool> Allowed = true;

}  // namespace

void AllowEdgePriority(bool allowed) {
  Allowed = allowed;
}

bool TakeEdgePriority() {
  // A slack of 1 ns is set before the check, so a thread that stays at normal priority also has
  // its timed sleeps ended with little added delay.
  prctl(PR_SET_TIMERSLACK, 1UL);
  if (!Allowed) {
    return false;
  }
  sched_param parameter{};
  parameter.sched_priority = EdgePriority;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
}
