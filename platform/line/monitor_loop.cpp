// SPDX-License-Identifier: GPL-3.0-or-later
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>

#include "platform/line/line_monitor.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void OnStop(int) {
  stopRequested = 1;
}

void Write(const std::string& text) {
  if (!text.empty()) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace

int RunMonitor(LineClient& client, LineMonitor::Output output) {
  // Ctrl-C (and SIGTERM, SIGHUP) ends the monitor after it has finished the line it shows. The
  // signals are let through only while it waits, so none falls between a check and the wait.
  sigset_t stops, waiting;
  sigemptyset(&stops);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&stops, number);
    struct sigaction action = {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
  }
  sigprocmask(SIG_BLOCK, &stops, &waiting);
  sigdelset(&waiting, SIGINT);
  sigdelset(&waiting, SIGTERM);
  sigdelset(&waiting, SIGHUP);

  LineMonitor monitor(output);
  // Between changes the line's own ticks are not seen; the tick now is the last change's plus
  // the time since it came at the line's tick rate, which is close enough to end a character
  // on the screen. The finished line of a transmission uses the changes' own ticks only.
  uint64_t lastTick = 0;
  auto lastSeen = std::chrono::steady_clock::now();
  const timespec refresh = {0, 50'000'000};
  const bool terminal = output == LineMonitor::Output::Terminal;
  while (true) {
    while (auto change = client.Next(std::chrono::milliseconds(0))) {
      lastTick = change->At.Tick;
      lastSeen = std::chrono::steady_clock::now();
      Write(monitor.Change(*change));
    }
    if (client.Closed() || stopRequested) {
      Write(monitor.Close());
      return 0;
    }
    pollfd wait = {client.Fd(), POLLIN, 0};
    if (ppoll(&wait, 1, terminal ? &refresh : nullptr, &waiting) == 0) {
      const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - lastSeen);
      Write(monitor.Refresh(lastTick +
                            static_cast<uint64_t>(since.count()) * LineTicksPerSecond / 1000));
    }
  }
}
