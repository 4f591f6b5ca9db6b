// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's clocks side by side with the keyer's real tick and command handler: the
// run-ahead clock the keyer uses, the every-tick reference, and a bare sleeper as the platform's
// floor. For each, idle and while sending a long text at about 20 wpm and at the fastest speed:
// wake-ups of the whole process a second (voluntary and involuntary context switches), CPU in
// percent of one core, and the placement error of every edge (its due time on the timeline
// against the time the line's observer heard it reach a client, a tty's device, or a virtual
// line with no client), missed or stalled events, and drift against
// CLOCK_MONOTONIC. Once at normal priority with the other cores idle, once with SCHED_FIFO
// (where granted) and every core busy. Then the PTT command's way from a client's call to the
// device's ioctl, phase by phase.
//
//   timebase_clock_bench [--seconds N] [--calls N] [--command-only]
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "keyer/engine/keyer_state.h"
#include "keyer/engine/keyer_tick.h"
#include "keyer/engine/timebase.h"
#include "keyer/shell/command_interface.h"
#include "platform/dos/soft_int.h"
#include "platform/edge_timing.h"
#include "platform/line/edge_priority.h"
#include "platform/line/line_client.h"
#include "platform/line/line_protocol.h"
#include "platform/line/tty_line.h"
#include "platform/line/virtual_line.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker_tones.h"
#include "protocol/keyer_protocol.h"

namespace {

constexpr double TickNs = 1e9 / 1920;

struct Usage {
  double CpuSeconds;
  long Switches;  // voluntary + involuntary context switches of every thread
};

// RUSAGE_SELF: every thread of the process; RUSAGE_THREAD: the caller.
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

}  // namespace

namespace {

// When each edge reached its device or its line's clients, as the line tells its observer.
class EdgeLog : public EdgeObserver {
 public:
  EdgeLog() { arrivals_.reserve(1 << 20); }
  void Reached(const LineEdge& edge, int64_t reachedNs) override {
    std::lock_guard guard(mutex_);
    if (arrivals_.size() < arrivals_.capacity()) {
      arrivals_.push_back({edge.At.TimelineNs, reachedNs});
    }
  }
  struct Arrival {
    int64_t TimelineNs;
    int64_t At;
  };
  std::vector<Arrival> Take() {
    std::lock_guard guard(mutex_);
    return arrivals_;
  }
  size_t Count() {
    std::lock_guard guard(mutex_);
    return arrivals_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<Arrival> arrivals_;
};

// A serial device that notes when each call reaches it.
class StampingTty : public TtyDevice {
 public:
  StampingTty() { calls.reserve(1 << 20); }
  int GetBits(int* bits) override {
    *bits = TIOCM_CTS | TIOCM_DSR | TIOCM_CD;
    return 0;
  }
  int SetBits(int bits) override { return Note(bits); }
  int ClearBits(int bits) override { return Note(bits); }
  // As a driver with TIOCMIWAIT whose inputs stay as they are.
  int WaitChange(int) override {
    std::unique_lock guard(waitMutex_);
    waitEnded_.wait(guard, [this] { return cancelled_; });
    cancelled_ = false;
    return EINTR;
  }
  void CancelWait() override {
    std::lock_guard guard(waitMutex_);
    cancelled_ = true;
    waitEnded_.notify_all();
  }
  void PollPause() override { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

  std::atomic<int64_t> lastRts{0};
  std::vector<int64_t> calls;  // when each output call came, in order

 private:
  std::mutex waitMutex_;
  std::condition_variable waitEnded_;
  bool cancelled_ = false;
  int Note(int bits) {
    const int64_t now = MonotonicNs();
    if (bits & TIOCM_RTS) {
      lastRts = now;
    }
    if (calls.size() < calls.capacity()) {
      calls.push_back(now);
    }
    return 0;
  }
};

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

// Reads a virtual line as a client would. What its own reading costs is taken out of the
// process's figures.
class ClientReader {
 public:
  ClientReader(const std::string& path, bool realTime) {
    thread_ = std::thread([this, path, realTime] {
      if (realTime) {
        TakeFifo(60);
      }
      std::string error;
      auto client = LineClient::AttachPath(path, &error);
      attached_ = client != nullptr;
      while (client && !stop_) {
        client->Next(std::chrono::milliseconds(200));
        if (asked_.load(std::memory_order_acquire)) {
          usage_ = UsageOf(RUSAGE_THREAD);
          asked_.store(false, std::memory_order_release);
        }
      }
      attached_ = false;
    });
  }
  ~ClientReader() {
    stop_ = true;
    thread_.join();
  }
  // The reader's own CPU time and context switches so far.
  Usage Sample() {
    asked_.store(true, std::memory_order_release);
    while (asked_.load(std::memory_order_acquire) && attached_) {
      std::this_thread::yield();
    }
    return usage_;
  }

 private:
  std::atomic<bool> stop_ = false, asked_ = false, attached_ = true;
  Usage usage_{};
  std::thread thread_;
};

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

// The keyer's ports with the time of each phase of a command noted.
class PhaseIo : public PortIo {
 public:
  explicit PhaseIo(PortIo& inner) : inner_(inner) {}
  uint8_t In(uint16_t port) override { return inner_.In(port); }
  void Out(uint16_t port, uint8_t value) override {
    inner_.Out(port, value);
    if (port == 0x3FC)
      written = MonotonicNs();
  }
  void DisableInterrupts() override {
    inner_.DisableInterrupts();
    if (++depth_ == 1)
      locked = MonotonicNs();
  }
  void EnableInterrupts() override {
    inner_.EnableInterrupts();
    if (--depth_ == 0)
      released = MonotonicNs();
  }
  int64_t locked = 0, written = 0, released = 0;

 private:
  PortIo& inner_;
  int depth_ = 0;
};

constexpr uint8_t CommandVector = 0x60;

struct NoTimebase : KeyerTimebase {
  void Activate() override {}
  void Deactivate() override {}
};

// Command 2 from a client thread to the tty's RTS ioctl, on the keyer's clock and the reference.
// `pauseMs`: the client's mean pause between two calls, half to one and a half of it each time,
// so that calls fall at every phase of the tick (and, with long pauses, anywhere in the idle
// clock's plan).
void RunCommandTwo(Machine::Stepping kind, const char* name, int calls, int pauseMs) {
  auto device = std::make_unique<StampingTty>();
  StampingTty& tty = *device;
  TtyLine line(std::move(device));
  std::vector<int64_t> toHandler, toLock, toWrite, toRelease, toDevice, handlerToDevice, total,
      roundTrip;
  BenchVectorFolder folder("torba-clock-bench-vectors");
  {
    Machine machine(Machine::TimeSource::Real, kind);
    KeyerState state;
    ApplyInstallSettings(state, {});
    PhaseIo io(machine.Io());
    SpeakerTones speaker(machine.Io());
    NoTimebase timebase;
    KeyerDevices devices{io, speaker, timebase};
    VectorTarget previous;
    machine.AddHandlerState(&state, sizeof state);
    machine.ConnectLine(1, line);
    machine.SetInterruptVector(0x0C, [&] { KeyerTick(state, machine.Io(), speaker); });
    machine.Start();
    ActivateTimebase(state, machine.Io());
    // The keyer's command handler on a vector of its own, called as a client calls it.
    std::atomic<int64_t> entered = 0;
    auto handler =
        SetVector(CommandVector, HandlerSignature, [&](Registers& regs, InterruptCall& call) {
          entered.store(MonotonicNs(), std::memory_order_relaxed);
          CommandHandler(regs, call, state, devices, previous);
        });
    if (!folder.Made() || !handler) {
      std::printf("\ncommand 2: the handler could not be installed\n");
      machine.Stop();
      return;
    }
    const VectorTarget target = GetVector(CommandVector);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int call = 0; call < calls; ++call) {
      Registers regs;
      regs.SetAh(KeyerFunction);
      regs.SetAl(CmdPttToggle);
      const int64_t seen = tty.lastRts;
      const int64_t start = MonotonicNs();
      const bool answered = target.Call(regs);
      const int64_t returned = MonotonicNs();
      while (answered && tty.lastRts == seen && MonotonicNs() - start < 100'000'000) {
        std::this_thread::yield();
      }
      const int64_t reached = tty.lastRts;
      if (answered && reached != seen) {
        toHandler.push_back(entered - start);
        toLock.push_back(io.locked - entered);
        toWrite.push_back(io.written - io.locked);
        toRelease.push_back(io.released - io.written);
        toDevice.push_back(reached - io.released);
        handlerToDevice.push_back(reached - entered);
        total.push_back(reached - start);
        roundTrip.push_back(returned - start);
      }
      std::this_thread::sleep_for(
          std::chrono::microseconds(pauseMs * (500 + (call * 7919) % 1000)));
    }
    handler.reset();
    machine.Stop();
  }
  auto line_ = [](const char* what, std::vector<int64_t> values) {
    std::sort(values.begin(), values.end());
    std::printf("  %-48s median %7.1f us  p99 %7.1f us  max %7.1f us\n", what,
                Percentile(values, 0.5) / 1000, Percentile(values, 0.99) / 1000,
                values.empty() ? 0.0 : values.back() / 1000.0);
  };
  std::printf(
      "\ncommand 2 (PTT) on the %s clock, %zu of %d calls %d ms apart, through the software "
      "interrupt to a tty line:\n",
      name, total.size(), calls, pauseMs);
  line_("call to the handler (software interrupt)", toHandler);
  line_("handler to the lock taken (catching up)", toLock);
  line_("lock to the MCR write", toWrite);
  line_("MCR write to the lock let go (change handed on)", toRelease);
  line_("let go to the device's ioctl", toDevice);
  line_("handler to the device's ioctl (the keyer's part)", handlerToDevice);
  line_("call to the device's ioctl", total);
  line_("the whole call, as the client sees it", roundTrip);
}

}  // namespace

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
