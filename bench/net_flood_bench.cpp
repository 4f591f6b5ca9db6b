// SPDX-License-Identifier: GPL-3.0-or-later
// The network front under a flood from the user's own sockets: the keyer's CPU per datagram it
// handled, and the time from an ESC 4 to the key up and PTT off while the flood runs, through the
// resident keyer as it runs (30 wpm).
//
//   net_flood_bench [path/to/torba] [datagrams per second]   (default: torba beside this
//                                                             program's folder, 96000)

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/resident_keyer.h"
#include "platform/line/line_client.h"
#include "tests/support/loopback_udp.h"

namespace {

constexpr int Port = 16790;
constexpr int FloodSockets = 4;
constexpr int Rounds = 20;

// CPU time of every thread of the process, in nanoseconds.
int64_t ProcessCpu(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  int64_t total = 0;
  DIR* folder = opendir(tasks.c_str());
  if (folder == nullptr) {
    return 0;
  }
  while (dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
    int64_t running = 0;
    if (stat >> running) {
      total += running;
    }
  }
  closedir(folder);
  return total;
}

// Datagrams the kernel dropped at the keyer's socket (its receive buffer was full).
int64_t SocketDrops() {
  std::ifstream table("/proc/net/udp");
  std::string line;
  char port[8];
  std::snprintf(port, sizeof port, ":%04X", Port);
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    if (local.size() > 5 && local.substr(local.size() - 5) == port) {
      std::string field, last;
      while (fields >> field) {
        last = field;
      }
      return std::atoll(last.c_str());
    }
  }
  return 0;
}

// Sends an ignored request from the user's own sockets at `rate` a second until stopped.
void Flood(int rate, std::atomic<bool>& stop, std::atomic<int64_t>& sent) {
  std::vector<std::unique_ptr<LoopbackSender>> sockets;
  for (int i = 0; i < FloodSockets; ++i) {
    sockets.push_back(std::make_unique<LoopbackSender>(Port));
  }
  const std::string ignored =
      "\x1b"
      "8";
  const int64_t start = NowNanoseconds();
  int64_t count = 0;
  while (!stop.load()) {
    const int64_t due = (NowNanoseconds() - start) * rate / 1'000'000'000;
    for (; count < due; ++count) {
      sockets[static_cast<size_t>(count % FloodSockets)]->Send(ignored);
    }
    sent.store(count);
    timespec pause{0, 200'000};
    nanosleep(&pause, nullptr);
  }
}

// ESC 4 while a text keys: the time until the line shows key up and PTT off.
std::vector<int64_t> AbortTimes(LineClient& line, LoopbackSender& client, int& missed) {
  std::vector<int64_t> times;
  for (int round = 0; round < Rounds; ++round) {
    client.Send("CQ CQ CQ CQ CQ CQ CQ CQ");
    if (!NextWith(line, LineDtr, true, std::chrono::seconds(5))) {
      ++missed;
      continue;
    }
    timespec pause{0, 30'000'000};
    nanosleep(&pause, nullptr);
    const int64_t start = NowNanoseconds();
    client.Send(
        "\x1b"
        "4");
    if (!NextWith(line, 0, false, std::chrono::seconds(5))) {
      ++missed;
      continue;
    }
    times.push_back(NowNanoseconds() - start);
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string torba = TorbaPath(argc, argv);
  const int rate = argc > 2 ? std::max(1000, std::atoi(argv[2])) : 96000;
  BenchVectorFolder folder("torba-net-flood");
  if (!folder.Made()) {
    return 1;
  }
  BenchKeyer keyer(torba, {{"TORBA_NET", std::to_string(Port)}});
  std::string error;
  std::unique_ptr<LineClient> line = AttachKeyerLine(error);
  if (!line) {
    std::fprintf(stderr, "no keyer: %s\n", error.c_str());
    return 1;
  }
  LoopbackSender client(Port);
  client.Send(
      "\x1b"
      "2 30");
  int missed = 0;
  Summarise("ESC 4 to key up and PTT off, no flood", AbortTimes(*line, client, missed));

  std::atomic<bool> stop = false;
  std::atomic<int64_t> sent = 0;
  std::thread flood(Flood, rate, std::ref(stop), std::ref(sent));
  timespec settle{0, 300'000'000};
  nanosleep(&settle, nullptr);
  const int64_t sentBefore = sent.load(), dropsBefore = SocketDrops();
  const int64_t cpuBefore = ProcessCpu(keyer.Pid()), wallBefore = NowNanoseconds();
  const std::vector<int64_t> underFlood = AbortTimes(*line, client, missed);
  const int64_t cpu = ProcessCpu(keyer.Pid()) - cpuBefore, wall = NowNanoseconds() - wallBefore;
  const int64_t flooded = sent.load() - sentBefore, dropped = SocketDrops() - dropsBefore;
  stop = true;
  flood.join();

  const int64_t handled = std::max<int64_t>(1, flooded - dropped);
  std::printf("flood %d datagrams/s from %d sockets: %lld sent, %lld dropped by the kernel\n", rate,
              FloodSockets, static_cast<long long>(flooded), static_cast<long long>(dropped));
  std::printf("keyer CPU under flood %.1f %% of a core, %.2f us per datagram handled\n",
              100.0 * static_cast<double>(cpu) / static_cast<double>(wall),
              static_cast<double>(cpu) / 1000.0 / static_cast<double>(handled));
  Summarise("ESC 4 to key up and PTT off, flooded", underFlood);
  if (missed != 0) {
    std::printf("%d rounds without the key down or up within 5 s\n", missed);
  }
  return 0;
}
