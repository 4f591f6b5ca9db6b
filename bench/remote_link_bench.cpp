// SPDX-License-Identifier: GPL-3.0-or-later
// The remote link: how exact the rig end keys against the path's jitter and loss, how soon it
// keys up when the link is lost, the link's bytes a second, and both ends' CPU and wake-ups.
// The first three run the whole link on a virtual clock (the same every run); the last runs
// torba and torba-rig as processes on loopback. A plain program printing its figures.
//
//   remote_link_bench [path/to/torba [path/to/torba-rig]]

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/keyer_calls.h"
#include "bench/resident_keyer.h"
#include "platform/dos/soft_int.h"
#include "platform/line/line_client.h"
#include "platform/remote/remote_key.h"
#include "protocol/keyer_protocol.h"
#include "tests/platform/remote/link_simulation.h"

namespace {

// Measures a remote keying link in two separate ways. In the first, Keying turns dots and dashes
// into timed line changes, Run plays them through a LinkSimulation and compares the intervals that
// come out, and VirtualClockFigures repeats this over jitter and loss. In the second,
// ProcessFigures forks the rig program, starts the keyer against it, samples both through /proc
// with Measure, and then freezes the keyer to time the rig's key-up.
constexpr int64_t Ms = 1'000'000;

// Morse keyed at `unitTicks` ticks a unit: PTT, a lead, the text's elements, PTT off.
std::vector<LineChange> Keying(const std::string& morse, uint64_t unitTicks) {
  std::vector<LineChange> changes;
  uint64_t tick = 1000;
  changes.push_back({{tick, 0}, LineRts});
  tick += 100;
  for (char c : morse) {
    if (c == ' ') {
      // Each element already ends with one unit of gap, so a space adds two to make the three
      // between characters.
      tick += 2 * unitTicks;
      continue;
    }
    changes.push_back({{tick, 0}, LineRts | LineDtr});
    tick += (c == '-' ? 3 : 1) * unitTicks;
    changes.push_back({{tick, 0}, LineRts});
    tick += unitTicks;
  }
  changes.push_back({{tick + 200, 0}, 0});
  return changes;
}

// The three spaces after the last letter give 1 + 3 * 2 = 7 units, a word's gap, so each word is
// the standard 50 units long.
std::string Paris(int words) {
  std::string text;
  for (int i = 0; i < words; ++i) text += ".--. .- .-. .. ...   ";
  return text;
}

// MaxErrorTicks is -1 when the rig played a different number of changes than were keyed.
struct Result {
  int64_t MaxErrorTicks = 0;
  size_t Late = 0;
  size_t Lost = 0;
  double BytesForward = 0, BytesBack = 0;  // a second
};

// Needs at least one change in keying, as its front and back are read. The two directions take
// consecutive seeds, 7 and 8 for a seed of 7, so their impairments differ yet repeat on the next
// run.
Result Run(const std::vector<LineChange>& keying, int64_t jitterNs, double loss, double burst,
           uint32_t seed) {
  LinkSimulation::Setup setup;
  for (ImpairmentSettings* way : {&setup.Forward, &setup.Back}) {
    way->DelayNs = 10 * Ms;
    way->JitterNs = jitterNs;
    way->Loss = loss;
    way->BurstChance = burst;
    way->BurstNs = 150 * Ms;
    way->Seed = seed++;
  }
  LinkSimulation link(setup);
  link.Keyer(keying);
  const int64_t span = TickTimeNs(keying.back().At.Tick - keying.front().At.Tick);
  const int64_t end = setup.StartNs + 2'000'000'000 + span + 2'000'000'000;
  link.RunUntil(end);
  Result result;
  const std::vector<RigChange>& played = link.Changes();
  // Intervals between neighbouring changes are compared, not absolute times, so the constant
  // network and playout delay cancels out.
  for (size_t i = 1; i < std::min(played.size(), keying.size()); ++i) {
    const int64_t sent = TickTimeNs(keying[i].At.Tick - keying[i - 1].At.Tick);
    const int64_t got = played[i].AtNs - played[i - 1].AtNs;
    // Nanoseconds to ticks at 1920 a second, rounded down: an error of 1 ms is 1.92 ticks and
    // counts as 1.
    const int64_t error = (got > sent ? got - sent : sent - got) * 19200 / 10 / 1'000'000'000;
    result.MaxErrorTicks = std::max(result.MaxErrorTicks, error);
  }
  if (played.size() != keying.size()) {
    result.MaxErrorTicks = -1;  // edges missing altogether: printed as -1
  }
  result.Late = link.Count(PlayoutEvent::Late);
  result.Lost = link.Count(PlayoutEvent::LinkLost);
  const double seconds = static_cast<double>(end - setup.StartNs) / 1e9;
  result.BytesForward = static_cast<double>(link.BytesForward()) / seconds;
  result.BytesBack = static_cast<double>(link.BytesBack()) / seconds;
  return result;
}

void VirtualClockFigures() {
  std::printf(
      "Element error at the rig, max in ticks (late events), playout delay 100 ms,\n"
      "10 ms each way plus jitter, 20 words of PARIS at 40 wpm (virtual clock):\n");
  std::printf("  %-12s", "jitter");
  const double losses[] = {0, 0.05, 0.10, 0.20};
  for (double loss : losses) std::printf("  loss %4.0f %%", loss * 100);
  std::printf("  bursts 0.2 %% x 150 ms\n");
  const std::vector<LineChange> keying = Keying(Paris(20), 58);  // 40 wpm: 30 ms a unit
  for (int64_t jitter : {0, 20, 40, 60, 80, 100, 120}) {
    std::printf("  %3lld ms      ", static_cast<long long>(jitter));
    for (double loss : losses) {
      const Result result = Run(keying, jitter * Ms, loss, 0, 7);
      std::printf("  %4lld (%3zu) ", static_cast<long long>(result.MaxErrorTicks), result.Late);
    }
    const Result burst = Run(keying, jitter * Ms, 0, 0.002, 7);
    std::printf("  %4lld (%3zu)\n", static_cast<long long>(burst.MaxErrorTicks), burst.Late);
  }

  // The link cut while the key is down, at 20 points of a long dash each: from the cut to the
  // rig's key-up.
  const std::vector<LineChange> dashes = Keying("- - - - - - - - - -", 200);
  int64_t worst = 0, best = INT64_MAX;
  for (int trial = 0; trial < 20; ++trial) {
    LinkSimulation::Setup setup;
    setup.Forward.DelayNs = setup.Back.DelayNs = 10 * Ms;
    // dashes[3] is the second key-down, 1300 ticks after PTT on. That dash lasts 600 ticks, about
    // 312 ms, and the trials step through it by 15 ms up to 285 ms, so all 20 cuts are aimed
    // inside it.
    const int64_t cut = setup.StartNs + 2'000'000'000 +
                        TickTimeNs(dashes[3].At.Tick - dashes[0].At.Tick) + trial * 15 * Ms;
    setup.Forward.CutNs = cut;
    LinkSimulation link(setup);
    link.Keyer(dashes);
    link.RunUntil(cut + 2'000'000'000);
    for (const RigChange& change : link.Changes()) {
      // Outputs of 0 means PTT is off as well as the key, so the time runs to the first change
      // that releases both.
      if (change.Outputs == 0 && change.AtNs > cut) {
        worst = std::max(worst, change.AtNs - cut);
        best = std::min(best, change.AtNs - cut);
        break;
      }
    }
  }
  std::printf(
      "Link cut while the key is down to key-up at the rig (bound 400 ms, virtual "
      "clock): %.1f to %.1f ms\n",
      static_cast<double>(best) / 1e6, static_cast<double>(worst) / 1e6);

  // An empty text still yields PTT on at tick 1000 and off at 1300, so Run has its two ends and
  // lasts about 4.2 s.
  const Result idle = Run(Keying("", 58), 0, 0, 0, 3);
  const Result keyed = Run(Keying(Paris(40), 58), 0, 0, 0, 3);
  std::printf(
      "Bytes a second on the link (UDP payloads), operator to rig / rig to operator:\n"
      "  idle: %.0f / %.0f; keying 40 words of PARIS at 40 wpm (with 2 s rest "
      "each side): %.0f / %.0f\n",
      idle.BytesForward, idle.BytesBack, keyed.BytesForward, keyed.BytesBack);
}

// The processor time and switches of every thread of a process.
struct Usage {
  int64_t RunNs = 0;
  long Switches = 0;
};
// Adds up the threads alive at this moment. A process that has gone has no task folder, and the
// error code then leaves the loop empty and the usage zero.
Usage UsageOf(pid_t pid) {
  Usage usage;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    int64_t runNs = 0;
    if (schedstat >> runNs)
      usage.RunNs += runNs;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      // Matches both the voluntary and the nonvoluntary line of the status file, so Switches is
      // their sum.
      if (line.find("ctxt_switches:") != std::string::npos) {
        usage.Switches += std::stol(line.substr(line.find(':') + 1));
      }
    }
  }
  return usage;
}

// Divides by the time really elapsed, not by the seconds asked for, since the sleep may end late.
// 100 % is one core fully used.
void Measure(const char* what, pid_t torba, pid_t rig, int seconds) {
  const Usage t0 = UsageOf(torba), r0 = UsageOf(rig);
  const int64_t start = NowNanoseconds();
  timespec wait{seconds, 0};
  nanosleep(&wait, nullptr);
  const Usage t1 = UsageOf(torba), r1 = UsageOf(rig);
  const double elapsed = static_cast<double>(NowNanoseconds() - start) / 1e9;
  auto show = [&](const Usage& a, const Usage& b) {
    std::printf("%.3f %% CPU, %.1f wake-ups a second",
                100.0 * static_cast<double>(b.RunNs - a.RunNs) / 1e9 / elapsed,
                static_cast<double>(b.Switches - a.Switches) / elapsed);
  };
  std::printf("%s: torba ", what);
  show(t0, t1);
  std::printf("; torba-rig ");
  show(r0, r1);
  std::printf("\n");
}

int ProcessFigures(int argc, char** argv) {
  const std::string torba = TorbaPath(argc, argv);
  const std::string rigProgram =
      argc > 2
          ? argv[2]
          : (std::filesystem::path(torba).parent_path().parent_path() / "platform" / "torba-rig")
                .string();
  BenchVectorFolder folder("torba-remote-bench");
  if (!folder.Made())
    return 1;
  // Copied into a string because the setenv calls further down may invalidate the pointer getenv
  // returns.
  const std::string base = std::getenv("TORBA_VECTORS");
  const std::string key = base + "/remote.key";
  std::string error;
  if (!MakeRemoteKey(key, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string rigFolder = base + "/rig";
  mkdir(rigFolder.c_str(), 0700);
  const pid_t rig = fork();
  if (rig == 0) {
    // The rig gets a vector folder of its own, so that it does not share the keyer's.
    setenv("TORBA_VECTORS", rigFolder.c_str(), 1);
    unsetenv("TORBA_COM1");
    unsetenv("TORBA_TRACE");
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execl(rigProgram.c_str(), "torba-rig", "--listen", "127.0.0.1:36790", "--key", key.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  {
    // Scoped to this block so that the keyer's destructor runs before the rig is told to stop.
    BenchKeyer keyer(torba, {{"TORBA_REMOTE1", "127.0.0.1:36790"}, {"TORBA_REMOTE_KEY", key}});
    // Waits at most 200 * 10 ms = 2 s for the keyer to load, then carries on either way.
    for (int attempt = 0; attempt < 200 && !KeyerLoaded(0x60); ++attempt) {
      timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
    timespec settle{1, 0};
    nanosleep(&settle, nullptr);
    Measure("Idle, link up", keyer.Pid(), rig, 5);
    PassText(GetVector(0x60), "PARIS PARIS PARIS PARIS@0");
    Measure("Sending (beacon, no pause)", keyer.Pid(), rig, 5);
    Command(CmdPttToggle);

    // Link loss: the operator's torba stopped while the key is down; the rig's line watched.
    setenv("TORBA_VECTORS", rigFolder.c_str(), 1);
    std::unique_ptr<LineClient> rigLine = LineClient::Attach(1, &error);
    // Put back at once, so that the commands and texts below go to the keyer's folder again, not
    // the rig's.
    setenv("TORBA_VECTORS", base.c_str(), 1);
    if (!rigLine) {
      std::fprintf(stderr, "cannot attach to the rig's line: %s\n", error.c_str());
    } else {
      std::vector<int64_t> keyUp;
      Command(CmdPresetSpeed, 11);
      for (int trial = 0; trial < 5; ++trial) {
        PassText(GetVector(0x60), "TTTTTTTTTT");
        std::optional<LineChange> change;
        // Skips changes without the key down, such as PTT going on first; 5 s without a change
        // also ends the wait.
        while ((change = rigLine->Next(std::chrono::seconds(5))) && !(change->Outputs & LineDtr)) {
        }
        timespec into{0, 50'000'000};
        nanosleep(&into, nullptr);
        // SIGSTOP freezes every thread at once, so the keyer cannot send a key-up or a farewell
        // and the rig has to notice the silence by itself.
        kill(keyer.Pid(), SIGSTOP);
        const int64_t stopped = NowNanoseconds();
        while ((change = rigLine->Next(std::chrono::seconds(5))) && change->Outputs != 0) {
        }
        keyUp.push_back(NowNanoseconds() - stopped);
        // Has to come before the next command, which a stopped keyer could not carry out.
        kill(keyer.Pid(), SIGCONT);
        Command(CmdPttToggle);
        timespec again{1, 500'000'000};
        nanosleep(&again, nullptr);
        // Empties the line until it has been quiet for 100 ms; a key-down left over from this
        // trial would otherwise start the next one too early.
        while ((change = rigLine->Next(std::chrono::milliseconds(100)))) {
        }
      }
      Summarise(
          "operator stopped while the key is down to key-up seen on the rig's line "
          "(bound 400 ms)",
          keyUp);
    }
  }
  kill(rig, SIGTERM);
  waitpid(rig, &status, 0);
  return 0;
}

}  // namespace

// The virtual-clock figures need no torba program, so they are printed even when ProcessFigures
// then fails, whose result becomes the exit code.
int main(int argc, char** argv) {
  StartLinkCrypto();
  VirtualClockFigures();
  return ProcessFigures(argc, argv);
}
