// SPDX-License-Identifier: GPL-3.0-or-later
// Measures one software-interrupt call between two processes: the whole round trip as the
// caller sees it, and the time from the call's start to the handler's first instruction.
// A plain program rather than a Google Benchmark, because the figures wanted are percentiles.
//
//   softint_bench [calls]     (default 20000)

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/dos/soft_int.h"

namespace {

constexpr uint8_t Vector = 0x60;
constexpr HandlerEntry Entry = {0x50, 0x53, 0x51, 0x52, 0x56, 0x57, 0x1E, 0x06, 0x55, 0x89};

struct Shared {
  std::atomic<int64_t> HandlerEntered{0};
};

// A process of its own that serves the vector and notes when each call reaches the handler;
// -1 when it could not install the handler.
pid_t StartHandler(Shared* shared) {
  int ready[2];
  if (pipe(ready) != 0) {
    return -1;
  }
  pid_t handler = fork();
  if (handler == 0) {
    close(ready[0]);
    auto installed = SetVector(Vector, Entry, [shared](Registers& regs, InterruptCall& call) {
      shared->HandlerEntered.store(NowNanoseconds(), std::memory_order_relaxed);
      uint8_t length = call.ReadFar({regs.Bx, regs.Cx});
      regs.SetAh(0);
      regs.Dx = length;
    });
    char yes = installed ? 'Y' : 'N';
    if (write(ready[1], &yes, 1) != 1) {
      _exit(1);
    }
    pause();
    _exit(0);
  }
  close(ready[1]);
  char answer = 0;
  const bool up = read(ready[0], &answer, 1) == 1 && answer == 'Y';
  close(ready[0]);
  if (!up) {
    kill(handler, SIGTERM);
    waitpid(handler, nullptr, 0);
    return -1;
  }
  return handler;
}

struct CallTimes {
  std::vector<int64_t> RoundTrip, ToEntry;
  int Failures = 0;
};

// Calls with 81 bytes lent; the first tenth warms up and is not counted.
CallTimes MeasureCalls(const VectorTarget& target, const Shared& shared, int calls) {
  std::vector<uint8_t> text(81, 'E');
  text[0] = 80;
  const LentMemory lent[] = {{{0x1000, 0x0000}, text}};
  CallTimes times;
  for (int i = 0; i < calls + calls / 10; ++i) {
    Registers regs;
    regs.Ax = 0x3005;
    regs.Bx = 0x1000;
    int64_t start = NowNanoseconds();
    bool answered = target.Call(regs, lent);
    int64_t end = NowNanoseconds();
    if (!answered || regs.Dx != 80) {
      ++times.Failures;
      continue;
    }
    if (i >= calls / 10) {
      times.RoundTrip.push_back(end - start);
      times.ToEntry.push_back(shared.HandlerEntered.load(std::memory_order_relaxed) - start);
    }
  }
  return times;
}

std::vector<int64_t> MeasurePresence(const VectorTarget& target, int tests) {
  std::vector<int64_t> presence;
  for (int i = 0; i < tests; ++i) {
    HandlerEntry bytes{};
    int64_t start = NowNanoseconds();
    target.ReadEntry(bytes);
    presence.push_back(NowNanoseconds() - start);
  }
  return presence;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (calls < 100) {
    calls = 100;
  }
  BenchVectorFolder folder("softint-bench");
  if (!folder.Made()) {
    return 1;
  }
  auto* shared = static_cast<Shared*>(
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  new (shared) Shared;
  const pid_t handler = StartHandler(shared);
  if (handler < 0) {
    std::fprintf(stderr, "the handler could not be installed\n");
    return 1;
  }

  const VectorTarget target = GetVector(Vector);
  const CallTimes times = MeasureCalls(target, *shared, calls);
  Summarise("call round trip (81 bytes lent)", times.RoundTrip);
  Summarise("call start to handler entry", times.ToEntry);
  Summarise("presence test (entry bytes)", MeasurePresence(target, calls / 10));
  if (times.Failures) {
    std::printf("%d calls failed\n", times.Failures);
  }

  kill(handler, SIGTERM);
  waitpid(handler, nullptr, 0);
  return times.Failures == 0 ? 0 : 1;
}
