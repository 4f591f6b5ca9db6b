// The real-time machine clock with the keyer's tick: how late each tick runs after its deadline
// on the UART's timeline, how many deadlines were missed by a whole tick, how far the tick count
// drifts from CLOCK_MONOTONIC, and the CPU the process uses.
//
//   timebase_clock_bench [--seconds N] [--normal] [--busy] [--bare]
//     --normal  do not ask for SCHED_FIFO and locked memory
//     --busy    keep every core busy with spinning processes while measuring
//     --bare    only sleep to the same deadlines with clock_nanosleep: the platform's floor
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "keyer/engine/keyer_state.h"
#include "keyer/engine/keyer_tick.h"
#include "keyer/engine/timebase.h"
#include "platform/line/virtual_line.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker_tones.h"

namespace {

constexpr double TickNs = 1e9 / 1920;

int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Percentile(const std::vector<int64_t>& sorted, double fraction) {
  if (sorted.empty())
    return 0;
  size_t index = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return static_cast<double>(sorted[index]);
}

double MedianOf(std::vector<int64_t> values) {
  std::sort(values.begin(), values.end());
  return Percentile(values, 0.5);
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

// The platform's floor: a thread that sleeps to each tick's deadline and does nothing else.
void SleepToDeadlines(int seconds, bool realTime, std::vector<int64_t>* lateness, bool* fifo) {
  std::thread sleeper([&] {
    prctl(PR_SET_TIMERSLACK, 1UL);
    sched_param parameter{};
    parameter.sched_priority = 80;
    *fifo = realTime && pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
    int64_t origin = MonotonicNs();
    for (int64_t k = 1; k <= int64_t{seconds} * 1920; ++k) {
      int64_t deadline = origin + k * 1'000'000'000 / 1920;
      timespec until{static_cast<time_t>(deadline / 1'000'000'000), deadline % 1'000'000'000};
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
      lateness->push_back(MonotonicNs() - deadline);
    }
  });
  sleeper.join();
}

void PrintLateness(std::vector<int64_t> sorted) {
  std::sort(sorted.begin(), sorted.end());
  std::printf("lateness us: median %.1f p99 %.1f p99.9 %.1f max %.1f\n",
              Percentile(sorted, 0.5) / 1000, Percentile(sorted, 0.99) / 1000,
              Percentile(sorted, 0.999) / 1000, sorted.empty() ? 0.0 : sorted.back() / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  PrepareMemoryLocking();  // as torba does, before any thread
  int seconds = 30;
  bool normal = false, busy = false, bare = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--normal")) {
      normal = true;
    } else if (!std::strcmp(argv[i], "--busy")) {
      busy = true;
    } else if (!std::strcmp(argv[i], "--bare")) {
      bare = true;
    } else {
      std::fprintf(stderr,
                   "usage: timebase_clock_bench [--seconds N] [--normal] [--busy] [--bare]\n");
      return 2;
    }
  }

  unsigned cores = std::thread::hardware_concurrency();
  std::vector<pid_t> spinners = busy ? StartSpinners(cores) : std::vector<pid_t>{};
  std::string load = busy ? "every core busy (" + std::to_string(cores) + " spinners)"
                          : std::string("other cores idle");
  if (bare) {
    std::vector<int64_t> lateness;
    lateness.reserve(static_cast<size_t>(seconds) * 1920);
    bool fifo = false;
    double cpuStart = CpuSeconds();
    SleepToDeadlines(seconds, !normal, &lateness, &fifo);
    double cpu = CpuSeconds() - cpuStart;
    StopSpinners(spinners);
    std::printf("bare clock_nanosleep: %d s, %s, %s\n", seconds,
                fifo ? "SCHED_FIFO" : "normal priority", load.c_str());
    PrintLateness(lateness);
    size_t missed = static_cast<size_t>(std::count_if(lateness.begin(), lateness.end(),
                                                      [](int64_t late) { return late >= TickNs; }));
    std::printf("deadlines missed by a whole tick: %zu, %.2f per 10000\n", missed,
                10000.0 * static_cast<double>(missed) / static_cast<double>(lateness.size()));
    std::printf("cpu: %.2f %% of one core\n", 100.0 * cpu / seconds);
    return 0;
  }

  std::string notice;
  auto line = VirtualLine::Open("", &notice);
  Machine machine(Machine::ClockKind::RealTime);
  SpeakerTones speaker(machine.Io());
  KeyerState state;
  ApplyInstallSettings(state, {});
  machine.ConnectLine(1, *line);

  // Lateness of every tick, kept in memory allocated before the clock starts.
  std::vector<int64_t> lateness;
  lateness.reserve(static_cast<size_t>(seconds + 2) * 1920);
  bool measuring = false;
  int64_t firstDeadline = 0, lastDeadline = 0;
  machine.SetInterruptVector(0x0C, [&] {
    int64_t now = MonotonicNs();
    int64_t deadline = machine.Now().count();
    if (measuring && lateness.size() < lateness.capacity()) {
      if (lateness.empty())
        firstDeadline = deadline;
      lastDeadline = deadline;
      lateness.push_back(now - deadline);
    }
    KeyerTick(state, machine.Io(), speaker);
  });

  machine.Start(normal ? Machine::Priority::Normal : Machine::Priority::RealTimeWhenAllowed);
  ActivateTimebase(state, machine.Io());
  // A beacon keeps the engine keying (and the line changing) through the run.
  machine.Io().DisableInterrupts();
  const char beacon[] = "CQ CQ DE TEST TEST K @1";
  state.InputText.Length = static_cast<uint8_t>(std::strlen(beacon));
  std::memcpy(state.InputText.Chars, beacon, state.InputText.Length);
  state.LoadPending = 1;
  WriteLines(state, machine.Io(), McrPtt);
  machine.Io().EnableInterrupts();

  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // settle
  machine.Io().DisableInterrupts();
  measuring = true;
  uint64_t startTicks = machine.CharacterTimes(1);
  machine.Io().EnableInterrupts();
  double cpuStart = CpuSeconds();
  int64_t wallStart = MonotonicNs();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  machine.Io().DisableInterrupts();
  measuring = false;
  int64_t wallEnd = MonotonicNs();
  uint64_t endTicks = machine.CharacterTimes(1);
  machine.Io().EnableInterrupts();
  double cpu = CpuSeconds() - cpuStart;
  Machine::ClockStatistics statistics = machine.Statistics();
  DeactivateTimebase(state, machine.Io(), speaker);
  machine.Stop();
  StopSpinners(spinners);

  // Drift: the median lateness of the last ten thousand ticks against that of the first ten
  // thousand, over the time between them; deadlines come from the UART's timeline.
  size_t window = std::min<size_t>(10000, lateness.size() / 2);
  std::vector<int64_t> head(lateness.begin(), lateness.begin() + static_cast<long>(window));
  std::vector<int64_t> tail(lateness.end() - static_cast<long>(window), lateness.end());
  double span = static_cast<double>(lastDeadline - firstDeadline);
  double driftPpm = span > 0 ? (MedianOf(tail) - MedianOf(head)) / span * 1e6 : 0;
  // And the count: ticks run against the character times CLOCK_MONOTONIC says have passed.
  double ticksDue = static_cast<double>(wallEnd - wallStart) / TickNs;
  double ticksRun = static_cast<double>(endTicks - startTicks);
  size_t missed = static_cast<size_t>(
      std::count_if(lateness.begin(), lateness.end(), [](int64_t late) { return late >= TickNs; }));

  std::printf("run: %d s, %s%s, memory %s, %s\n", seconds,
              statistics.RealTimePriority ? "SCHED_FIFO" : "normal priority",
              normal ? " (not asked)" : (statistics.RealTimePriority ? "" : " (refused)"),
              statistics.MemoryLocked ? "locked" : "not locked", load.c_str());
  std::printf("ticks: %zu measured, %.0f run, %.1f due by CLOCK_MONOTONIC\n", lateness.size(),
              ticksRun, ticksDue);
  PrintLateness(lateness);
  std::printf("missed deadlines (a whole tick late): %zu, %.2f per 10000 (clock: %llu)\n", missed,
              lateness.empty() ? 0.0 : 10000.0 * static_cast<double>(missed) / lateness.size(),
              static_cast<unsigned long long>(statistics.MissedDeadlines));
  std::printf("drift: %.3f ppm\n", driftPpm);
  std::printf("cpu: %.2f %% of one core\n",
              100.0 * cpu / (static_cast<double>(wallEnd - wallStart) / 1e9));
  return 0;
}
