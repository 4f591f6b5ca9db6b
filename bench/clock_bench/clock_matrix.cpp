// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/clock_bench/clock_matrix.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/clock_bench/processes.h"
#include "bench/clock_bench/stamping_line.h"
#include "keyer/engine/keyer_state.h"
#include "keyer/engine/keyer_tick.h"
#include "keyer/engine/timebase.h"
#include "platform/edge_timing.h"
#include "platform/line/edge_priority.h"
#include "platform/line/tty_line.h"
#include "platform/line/virtual_line.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker_tones.h"

namespace {

struct Result {
  double WakeupsPerSecond = 0, CpuPercent = 0;
  std::vector<int64_t> ErrorNs;  // sorted
  uint64_t Missed = 0, Stalls = 0, LateByATick = 0;
  double DriftPpm = 0;
  bool Fifo = false;
};

enum class Load { Idle, Text20Wpm, TextFastest };
const char* LoadName(Load load) {
  return load == Load::Idle ? "idle" : load == Load::Text20Wpm ? "text 22 wpm" : "text fastest";
}

// Where an edge's error is taken, as the line's observer hears it: at the virtual line's send to
// its client (a thread of this process), after a tty's device call, or at the virtual line's
// hand-over with no client attached.
enum class Sink { Backend, Client, Tty };

// The keyer's tick on a machine with the given clock, on a virtual line or a tty.
Result RunClock(Machine::Stepping kind, Load load, bool realTime, int seconds,
                Sink sink = Sink::Backend) {
  AllowEdgePriority(realTime);
  std::string notice;
  std::unique_ptr<ModemLine> backend;
  char folder[] = "/tmp/torba-clock-bench-XXXXXX";
  std::string socketPath;
  if (sink == Sink::Tty) {
    backend = std::make_unique<TtyLine>(std::make_unique<StampingTty>());
  } else {
    if (sink == Sink::Client && mkdtemp(folder)) {
      socketPath = std::string(folder) + "/com1.line";
    }
    backend = VirtualLine::Open(socketPath, &notice);
  }
  std::unique_ptr<ClientReader> reader;
  if (!socketPath.empty()) {
    reader = std::make_unique<ClientReader>(socketPath, realTime);
  }
  EdgeLog log;
  backend->ObserveEdges(&log);
  ModemLine& line = *backend;
  Result result;
  {
    Machine machine(Machine::TimeSource::Real, kind);
    KeyerState state;
    ApplyInstallSettings(state, {});
    SpeakerTones speaker(machine.Io());
    machine.AddHandlerState(&state, sizeof state);
    machine.ConnectLine(1, line);
    machine.SetInterruptVector(0x0C, [&] { KeyerTick(state, machine.Io(), speaker); });
    machine.Start(realTime ? Machine::Priority::RealTimeWhenAllowed : Machine::Priority::Normal);
    ActivateTimebase(state, machine.Io());
    if (load != Load::Idle) {
      // A beacon without a pause keeps PTT on and the key busy for the whole run.
      machine.Io().DisableInterrupts();
      state.SpeedDivisor = load == Load::Text20Wpm ? 21 : 1;
      const char text[] = "CQ CQ DE TEST TEST PSE K 5NN 73 PARIS @0";
      state.InputText.Length = static_cast<uint8_t>(std::strlen(text));
      std::memcpy(state.InputText.Chars, text, state.InputText.Length);
      state.LoadPending = 1;
      WriteLines(state, machine.Io(), McrPtt);
      machine.Io().EnableInterrupts();
    }
    // Settled: a tty re-reads its inputs every 20 ms for the first second after its input
    // watch begins, which is the line's start, not its idling.
    std::this_thread::sleep_for(std::chrono::milliseconds(sink == Sink::Tty ? 1300 : 300));
    const uint64_t ticksBefore = machine.CharacterTimes(1);
    const size_t arrivalsBefore = log.Count();
    const Usage readerBefore = reader ? reader->Sample() : Usage{};
    const Usage before = UsageOf(RUSAGE_SELF);
    const int64_t wallStart = MonotonicNs();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const int64_t wallEnd = MonotonicNs();
    Usage after = UsageOf(RUSAGE_SELF);
    const Usage readerAfter = reader ? reader->Sample() : Usage{};
    after.CpuSeconds -= readerAfter.CpuSeconds - readerBefore.CpuSeconds;
    after.Switches -= readerAfter.Switches - readerBefore.Switches;
    const uint64_t ticksAfter = machine.CharacterTimes(1);
    const Machine::ClockStatistics statistics = machine.Statistics();
    machine.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the device thread is done
    const double span = static_cast<double>(wallEnd - wallStart) / 1e9;
    result.WakeupsPerSecond = static_cast<double>(after.Switches - before.Switches) / span;
    result.CpuPercent = 100.0 * (after.CpuSeconds - before.CpuSeconds) / span;
    result.Missed = statistics.MissedDeadlines;
    result.Stalls = statistics.Stalls;
    result.Fifo = statistics.RealTimePriority;
    // Each change is due at the timeline's origin (CLOCK_MONOTONIC of the first activation)
    // plus its time on the timeline.
    const std::vector<EdgeLog::Arrival> all = log.Take();
    const std::vector<EdgeLog::Arrival> arrivals(all.begin() + static_cast<long>(arrivalsBefore),
                                                 all.end());
    const int64_t origin = statistics.TimelineOrigin;
    std::vector<int64_t> errors;
    for (const auto& arrival : arrivals) {
      const int64_t error = arrival.At - (origin + arrival.TimelineNs);
      errors.push_back(error);
      if (error >= TickNs) {
        ++result.LateByATick;
      }
    }
    // Drift: how the edges' lateness moves from the first third of the run to the last, over
    // the time between (a stall moves the timeline on, and counts here); without edges, the
    // ticks run against the character times CLOCK_MONOTONIC says passed.
    if (errors.size() >= 9) {
      const size_t third = errors.size() / 3;
      std::vector<int64_t> head(errors.begin(), errors.begin() + static_cast<long>(third));
      std::vector<int64_t> tail(errors.end() - static_cast<long>(third), errors.end());
      std::sort(head.begin(), head.end());
      std::sort(tail.begin(), tail.end());
      const double between = static_cast<double>(arrivals[errors.size() - third / 2].TimelineNs -
                                                 arrivals[third / 2].TimelineNs);
      result.DriftPpm = (Percentile(tail, 0.5) - Percentile(head, 0.5)) / between * 1e6;
    } else {
      const double ticksDue = static_cast<double>(wallEnd - wallStart) / TickNs;
      result.DriftPpm = (static_cast<double>(ticksAfter - ticksBefore) - ticksDue) / ticksDue * 1e6;
    }
    result.ErrorNs = std::move(errors);
    std::sort(result.ErrorNs.begin(), result.ErrorNs.end());
  }
  reader.reset();
  backend.reset();
  if (!socketPath.empty()) {
    rmdir(folder);
  }
  return result;
}

// Runs a floor of the platform on a thread of its own: `floor(lateness)` notes how late each of
// its wake-ups or edges came and returns whether it took SCHED_FIFO; the result has the
// process's wake-ups and CPU over the run beside.
template <typename Floor>
Result RunFloor(Floor floor) {
  Result result;
  std::vector<int64_t> lateness;
  const Usage before = UsageOf(RUSAGE_SELF);
  const int64_t wallStart = MonotonicNs();
  std::thread([&] { result.Fifo = floor(lateness); }).join();
  const Usage after = UsageOf(RUSAGE_SELF);
  const double span = static_cast<double>(MonotonicNs() - wallStart) / 1e9;
  result.WakeupsPerSecond = static_cast<double>(after.Switches - before.Switches) / span;
  result.CpuPercent = 100.0 * (after.CpuSeconds - before.CpuSeconds) / span;
  for (int64_t late : lateness) {
    if (late >= TickNs)
      ++result.LateByATick;
  }
  std::sort(lateness.begin(), lateness.end());
  result.ErrorNs = std::move(lateness);
  return result;
}

// The platform's floor: a thread that sleeps to each tick's deadline and does nothing else.
Result RunBare(bool realTime, int seconds) {
  return RunFloor([&](std::vector<int64_t>& lateness) {
    lateness.reserve(static_cast<size_t>(seconds) * 1920 + 16);
    prctl(PR_SET_TIMERSLACK, 1UL);
    const bool fifo = realTime && TakeFifo(80);
    int64_t origin = MonotonicNs();
    for (int64_t k = 1; k <= int64_t{seconds} * 1920; ++k) {
      int64_t deadline = origin + k * 1'000'000'000 / 1920;
      timespec until{static_cast<time_t>(deadline / 1'000'000'000), deadline % 1'000'000'000};
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
      lateness.push_back(MonotonicNs() - deadline);
    }
    return fifo;
  });
}

// The platform's floor for an edge placed the run-ahead way: a thread that takes a line's
// priority, sleeps to the margin before each edge as a line's thread does, waits out the rest on
// the processor, and does nothing else. The edges come 40-240 ticks apart, as a text's at 22 wpm
// do.
Result RunBareEdges(bool realTime, int seconds) {
  AllowEdgePriority(realTime);
  return RunFloor([&](std::vector<int64_t>& lateness) {
    const bool fifo = TakeEdgePriority();
    EdgeSleep sleep;
    std::vector<pollfd> polls;
    const int64_t end = MonotonicNs() + int64_t{seconds} * 1'000'000'000;
    int64_t due = MonotonicNs() + static_cast<int64_t>(100 * TickNs);
    for (uint32_t k = 1; due < end; ++k) {
      bool edgeTime = false;
      while (!edgeTime) {
        sleep.Wait(polls, -1, due, &edgeTime);
      }
      WaitOutOnProcessor(due, [] { return true; });
      lateness.push_back(MonotonicNs() - due);
      due += static_cast<int64_t>((40 + (k * 7919) % 201) * TickNs);
    }
    return fifo;
  });
}

void PrintRow(const char* clock, const char* load, const Result& result) {
  const auto& e = result.ErrorNs;
  std::printf("%-11s %-13s %9.1f %7.3f %7zu %8.1f %8.1f %8.1f %9.1f %6llu %6llu %6llu %9.3f %s\n",
              clock, load, result.WakeupsPerSecond, result.CpuPercent, e.size(),
              Percentile(e, 0.5) / 1000, Percentile(e, 0.99) / 1000, Percentile(e, 0.999) / 1000,
              e.empty() ? 0.0 : static_cast<double>(e.back()) / 1000,
              static_cast<unsigned long long>(result.Missed),
              static_cast<unsigned long long>(result.Stalls),
              static_cast<unsigned long long>(result.LateByATick), result.DriftPpm,
              result.Fifo ? "fifo" : "normal");
}

}  // namespace

void RunMatrix(bool realTime, int seconds) {
  unsigned cores = std::thread::hardware_concurrency();
  std::vector<pid_t> spinners = realTime ? StartSpinners(cores) : std::vector<pid_t>{};
  std::printf("\n== %s, %s ==\n", realTime ? "SCHED_FIFO asked" : "normal priority",
              realTime ? ("every core busy (" + std::to_string(cores) + " spinners)").c_str()
                       : "other cores idle");
  std::printf("%-11s %-13s %9s %7s %7s %8s %8s %8s %9s %6s %6s %6s %9s\n", "clock", "load",
              "wakeups/s", "cpu %", "edges", "med us", "p99 us", "p99.9 us", "max us", "missed",
              "stalls", "late1t", "drift ppm");
  PrintRow("bare sleep", "every tick", RunBare(realTime, seconds));
  PrintRow("bare edges", "22 wpm gaps", RunBareEdges(realTime, seconds));
  // Edges taken where a client of the virtual line reads them.
  for (Load load : {Load::Idle, Load::Text20Wpm, Load::TextFastest}) {
    PrintRow("every-tick", LoadName(load),
             RunClock(Machine::Stepping::EveryTick, load, realTime, seconds, Sink::Client));
    PrintRow("run-ahead", LoadName(load),
             RunClock(Machine::Stepping::RunAhead, load, realTime, seconds, Sink::Client));
  }
  // A tty idle and with the text at its device calls, and the text at the backend with the
  // clock placing each edge itself (nothing taken ahead by the line).
  const struct {
    Sink Where;
    Load What;
    const char* Name;
  } rows[] = {{Sink::Tty, Load::Idle, "tty idle"},
              {Sink::Tty, Load::Text20Wpm, "tty 22 wpm"},
              {Sink::Backend, Load::Text20Wpm, "alone 22 wpm"}};
  for (const auto& row : rows) {
    PrintRow("every-tick", row.Name,
             RunClock(Machine::Stepping::EveryTick, row.What, realTime, seconds, row.Where));
    PrintRow("run-ahead", row.Name,
             RunClock(Machine::Stepping::RunAhead, row.What, realTime, seconds, row.Where));
  }
  StopSpinners(spinners);
}
