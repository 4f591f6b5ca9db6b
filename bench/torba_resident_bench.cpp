// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the resident keyer as it runs: its memory (RSS and locked), its CPU use idle and while
// sending, and the time from a send-text call to the PTT line changing on the virtual line as a
// client of that line sees it. A plain program, because the figures wanted are rates and
// percentiles.
//
//   torba_resident_bench [path/to/torba] [calls]     (default: torba beside this program's
//                                                      build folder, 200 calls)

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/keyer_calls.h"
#include "bench/resident_keyer.h"
#include "platform/dos/soft_int.h"
#include "platform/line/line_client.h"
#include "protocol/keyer_protocol.h"

namespace {

// The CPU time every thread of the process has run, in nanoseconds (the scheduler's own count,
// exact where the clock ticks of /proc/PID/stat would round a keyer that runs a few hundred
// microseconds a second to nothing), and the times its threads were switched to.
struct Usage {
  int64_t RunNs = 0;
  long Switches = 0;
};

Usage UsageOf(pid_t pid) {
  Usage usage;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    int64_t runNs = 0;
    if (schedstat >> runNs) {
      usage.RunNs += runNs;
    }
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.find("ctxt_switches:") != std::string::npos) {
        usage.Switches += std::stol(line.substr(line.find(':') + 1));
      }
    }
  }
  return usage;
}

std::string StatusField(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) {
      return line.substr(name.size() + 1);
    }
  }
  return "?";
}

// CPU in percent of one core over `seconds`, and wake-ups (switches to a thread) a second.
std::string CpuUse(pid_t pid, int seconds) {
  const Usage before = UsageOf(pid);
  const int64_t start = NowNanoseconds();
  timespec wait{seconds, 0};
  nanosleep(&wait, nullptr);
  const Usage after = UsageOf(pid);
  const double elapsed = static_cast<double>(NowNanoseconds() - start) / 1e9;
  char text[96];
  std::snprintf(text, sizeof text, "%.3f %%, %.1f wake-ups a second",
                100.0 * static_cast<double>(after.RunNs - before.RunNs) / 1e9 / elapsed,
                static_cast<double>(after.Switches - before.Switches) / elapsed);
  return text;
}

// The next change whose outputs match, or false after ten seconds.
bool WaitForOutputs(LineClient& line, uint8_t outputs) {
  while (std::optional<LineChange> change = line.Next(std::chrono::seconds(10))) {
    if (change->Outputs == outputs) {
      return true;
    }
  }
  return false;
}

// The keyer's line once the keyer answers on its interrupt.
std::unique_ptr<LineClient> AttachWhenResident(std::string& error) {
  for (int attempt = 0; attempt < 200 && !KeyerLoaded(0x60); ++attempt) {
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  return AttachKeyerLine(error);
}

void ReportMemoryAndCpu(pid_t keyer, LineClient& line) {
  std::printf("RSS resident, idle:            %s\n", StatusField(keyer, "VmRSS").c_str());
  std::printf("Locked memory, idle:           %s\n", StatusField(keyer, "VmLck").c_str());
  std::printf("CPU idle (timebase running):   %s\n", CpuUse(keyer, 10).c_str());

  // Continuous sending: a beacon with no pause repeats at once with PTT held.
  PassText(GetVector(0x60), "PARIS PARIS PARIS PARIS@0");
  std::printf("CPU while sending:             %s\n", CpuUse(keyer, 5).c_str());
  std::printf("RSS while sending:             %s\n", StatusField(keyer, "VmRSS").c_str());
  std::printf("Locked memory while sending:   %s\n", StatusField(keyer, "VmLck").c_str());
  Command(CmdPttToggle);
  WaitForOutputs(line, 0);
}

// The call's start to RTS seen on the line, with no lead and the fastest speed so that each "E"
// is done in a few milliseconds. False (said on standard error) when a call goes wrong.
bool MeasurePttLatency(LineClient& line, int calls, std::vector<int64_t>& latency) {
  Command(CmdPttDelay, 0);
  Command(CmdPresetSpeed, 259);
  const VectorTarget target = GetVector(0x60);
  for (int call = 0; call < calls; ++call) {
    const int64_t start = NowNanoseconds();
    if (!PassText(target, "E")) {
      std::fprintf(stderr, "call %d failed\n", call);
      return false;
    }
    std::optional<LineChange> change = line.Next(std::chrono::seconds(10));
    const int64_t seen = NowNanoseconds();
    if (!change || !(change->Outputs & LineRts)) {
      std::fprintf(stderr, "no PTT after call %d\n", call);
      return false;
    }
    latency.push_back(seen - start);
    if (!WaitForOutputs(line, 0)) {
      std::fprintf(stderr, "PTT stayed on after call %d\n", call);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string torba = TorbaPath(argc, argv);
  const int calls = argc > 2 ? std::max(10, std::atoi(argv[2])) : 200;

  BenchVectorFolder folder("torba-bench");
  if (!folder.Made()) {
    return 1;
  }
  BenchKeyer keyer(torba);
  std::string error;
  std::unique_ptr<LineClient> line = AttachWhenResident(error);
  if (!line) {
    std::fprintf(stderr, "no keyer came up: %s\n", error.c_str());
    return 1;
  }
  ReportMemoryAndCpu(keyer.Pid(), *line);
  std::vector<int64_t> latency;
  if (!MeasurePttLatency(*line, calls, latency)) {
    return 1;
  }
  Summarise("command 5 call to PTT on the line", latency);
  return 0;
}
