// Measures one software-interrupt call between two processes: the whole round trip as the
// caller sees it, and the time from the call's start to the handler's first instruction.
// A plain program rather than a Google Benchmark, because the figures wanted are percentiles.
//
//   softint_bench [calls]     (default 20000)

#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "platform/dos/soft_int.h"

namespace {

constexpr uint8_t Vector = 0x60;
constexpr std::array<uint8_t, 10> Entry = {0x50, 0x53, 0x51, 0x52, 0x56,
                                           0x57, 0x1E, 0x06, 0x55, 0x89};

int64_t NowNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Shared {
  std::atomic<int64_t> HandlerEntered{0};
};

void Summarise(const char* what, std::vector<int64_t> nanoseconds) {
  std::sort(nanoseconds.begin(), nanoseconds.end());
  auto at = [&](double fraction) {
    size_t index = static_cast<size_t>(fraction * static_cast<double>(nanoseconds.size() - 1));
    return static_cast<double>(nanoseconds[index]) / 1000.0;
  };
  std::printf("%-34s median %7.1f us   p99 %7.1f us   max %8.1f us   (%zu calls)\n", what, at(0.5),
              at(0.99), at(1.0), nanoseconds.size());
}

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (calls < 100) {
    calls = 100;
  }
  char folder[] = "/tmp/softint-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("TORBA_VECTORS", folder, 1);
  auto* shared = static_cast<Shared*>(
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  new (shared) Shared;

  int ready[2];
  if (pipe(ready) != 0) {
    return 1;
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
  if (read(ready[0], &answer, 1) != 1 || answer != 'Y') {
    std::fprintf(stderr, "the handler could not be installed\n");
    return 1;
  }

  VectorTarget target = GetVector(Vector);
  std::vector<uint8_t> text(81, 'E');
  text[0] = 80;
  LentMemory lent[] = {{{0x1000, 0x0000}, text}};
  std::vector<int64_t> roundTrip;
  std::vector<int64_t> toEntry;
  std::vector<int64_t> presence;
  int failures = 0;
  for (int i = 0; i < calls + calls / 10; ++i) {
    Registers regs;
    regs.Ax = 0x3005;
    regs.Bx = 0x1000;
    int64_t start = NowNanoseconds();
    bool answered = target.Call(regs, lent);
    int64_t end = NowNanoseconds();
    if (!answered || regs.Dx != 80) {
      ++failures;
      continue;
    }
    if (i >= calls / 10) {  // the first tenth warms up
      roundTrip.push_back(end - start);
      toEntry.push_back(shared->HandlerEntered.load(std::memory_order_relaxed) - start);
    }
  }
  for (int i = 0; i < calls / 10; ++i) {
    std::array<uint8_t, 10> bytes{};
    int64_t start = NowNanoseconds();
    target.ReadEntry(bytes);
    presence.push_back(NowNanoseconds() - start);
  }
  Summarise("call round trip (81 bytes lent)", roundTrip);
  Summarise("call start to handler entry", toEntry);
  Summarise("presence test (entry bytes)", presence);
  if (failures) {
    std::printf("%d calls failed\n", failures);
  }

  kill(handler, SIGTERM);
  waitpid(handler, nullptr, 0);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return failures == 0 ? 0 : 1;
}
