// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's clocks side by side with the keyer's real tick and command handler: the
// run-ahead clock the keyer uses, the every-tick reference, and a bare sleeper as the platform's
// floor. For each, idle and while sending a long text at about 20 wpm and at the fastest speed:
// wake-ups of the whole process a second (voluntary and involuntary context switches), CPU in
// percent of one core, and the placement error of every edge (its due time on the timeline
// against the time the line's observer heard it reach a client, a tty's device, or a virtual
// line with no client), missed or stalled events, and drift against CLOCK_MONOTONIC. Once at
// normal priority with the other cores idle, once with SCHED_FIFO (where granted) and every
// core busy. Then the PTT command's way from a client's call to the device's ioctl, phase by
// phase, beside the bare software interrupt's round trip.
//
//   timebase_clock_bench [--seconds N] [--calls N] [--command-only]
//
// The usage and the order of the rows here; the processes, the stamping line, the matrix and
// command 2 in clock_bench/, one role a file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/clock_bench/clock_matrix.h"
#include "bench/clock_bench/command_two.h"
#include "platform/line/edge_priority.h"
#include "platform/pc/machine.h"

int main(int argc, char** argv) {
  PrepareMemoryLocking();  // as torba does, before any thread
  int seconds = 10, calls = 300;
  bool commandOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--calls") && i + 1 < argc) {
      calls = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--command-only")) {
      commandOnly = true;
    } else {
      std::fprintf(stderr,
                   "usage: timebase_clock_bench [--seconds N] [--calls N] [--command-only]\n");
      return 2;
    }
  }
  std::printf(
      "%d s a row; edge error: due on the timeline to the virtual line's send to a client (tty: "
      "to the device call; alone: to the virtual line's hand-over with no client)\n",
      seconds);
  if (!commandOnly) {
    RunMatrix(false, seconds);
    RunMatrix(true, seconds);
  }
  AllowEdgePriority(true);
  RunCommandTwo(Machine::Stepping::RunAhead, "run-ahead", calls, 7);
  RunCommandTwo(Machine::Stepping::EveryTick, "every-tick", calls, 7);
  // A logger's PTT to an idle keyer: the call comes anywhere in the clock's second-long plan.
  const int idleCalls = std::max(calls / 20, 10);
  RunCommandTwo(Machine::Stepping::RunAhead, "run-ahead", idleCalls, 700);
  RunCommandTwo(Machine::Stepping::EveryTick, "every-tick", idleCalls, 700);
  return 0;
}
