// SPDX-License-Identifier: GPL-3.0-or-later
// Datagram to key-down: the time from sending "E" to the keying protocol's port to DTR seen on
// the virtual line, through the resident keyer as it runs (PTT lead 0, 60 wpm).
//
//   net_latency_bench [path/to/torba] [datagrams]   (default: torba beside this program's
//                                                    folder, 200 datagrams)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/keyer_calls.h"
#include "bench/resident_keyer.h"
#include "platform/line/line_client.h"
#include "tests/support/loopback_udp.h"

namespace {

constexpr int Port = 16789;

}  // namespace

int main(int argc, char** argv) {
  const std::string torba = TorbaPath(argc, argv);
  const int datagrams = argc > 2 ? std::max(10, std::atoi(argv[2])) : 200;
  BenchVectorFolder folder("torba-net-bench");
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
  // No lead: the keyer's own PTT delay is the least a logger's ESC d can give, so it goes to 0
  // first, and the figure is the network's way alone.
  Command(CmdPttDelay, 0);
  LoopbackSender client(Port);
  client.Send(
      "\x1b"
      "d0");
  client.Send(
      "\x1b"
      "2 60");
  std::vector<int64_t> latency;
  for (int datagram = 0; datagram < datagrams; ++datagram) {
    const int64_t start = NowNanoseconds();
    client.Send("E");
    if (!NextWith(*line, LineDtr, true, std::chrono::seconds(10))) {
      std::fprintf(stderr,
                   "no key-down after datagram %d (is UDP port %d taken by another keyer?)\n",
                   datagram, Port);
      return 1;
    }
    latency.push_back(NowNanoseconds() - start);
    if (!NextWith(*line, 0, false, std::chrono::seconds(10))) {
      std::fprintf(stderr, "PTT stayed on after datagram %d\n", datagram);
      return 1;
    }
  }
  Summarise("datagram to key-down", latency);
  return 0;
}
