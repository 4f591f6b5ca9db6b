#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/line/line_monitor.h"

namespace {

void Write(const std::string& text) {
  if (!text.empty()) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
}

}  // namespace

int RunMonitor(LineClient& client, LineMonitor::Output output) {
  LineMonitor monitor(output);
  // Between changes the line's own ticks are not seen; the tick now is the last change's plus
  // the time since it came, at 1920 ticks a second, which is close enough to end a character
  // on the screen. The finished line of a transmission uses the changes' own ticks only.
  uint64_t lastTick = 0;
  auto lastSeen = std::chrono::steady_clock::now();
  const int refreshMs = output == LineMonitor::Output::Terminal ? 50 : -1;
  while (true) {
    while (auto change = client.Next(std::chrono::milliseconds(0))) {
      lastTick = change->at.Tick;
      lastSeen = std::chrono::steady_clock::now();
      Write(monitor.Change(*change));
    }
    if (client.Closed()) {
      Write(monitor.Close());
      return 0;
    }
    pollfd wait = {client.Fd(), POLLIN, 0};
    if (poll(&wait, 1, refreshMs) == 0) {
      const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - lastSeen);
      Write(monitor.Refresh(lastTick + static_cast<uint64_t>(since.count()) * 1920 / 1000));
    } else if (wait.revents) {
      if (auto change = client.Next(std::chrono::milliseconds(0))) {
        lastTick = change->at.Tick;
        lastSeen = std::chrono::steady_clock::now();
        Write(monitor.Change(*change));
      }
    }
  }
}
