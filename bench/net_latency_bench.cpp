// SPDX-License-Identifier: GPL-3.0-or-later
// Datagram to key-down: the time from sending "E" to the keying protocol's port to DTR seen on
// the virtual line, through the resident keyer as it runs (PTT lead 0, 60 wpm).
//
//   net_latency_bench [path/to/torba] [datagrams]   (default: torba beside this program's
//                                                    folder, 200 datagrams)

#include <arpa/inet.h>
#include <sys/socket.h>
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
#include "bench/resident_keyer.h"
#include "platform/line/line_client.h"

namespace {

constexpr int Port = 16789;

class Client {
 public:
  Client() : socket_(socket(AF_INET, SOCK_DGRAM, 0)) {
    to_.sin_family = AF_INET;
    to_.sin_port = htons(Port);
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~Client() { close(socket_); }
  void Send(const std::string& datagram) {
    sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to_),
           sizeof to_);
  }

 private:
  int socket_;
  sockaddr_in to_{};
};

// The next change whose outputs include `bits`, or empty after ten seconds.
std::optional<LineChange> NextWith(LineClient& line, uint8_t bits, bool all) {
  while (std::optional<LineChange> change = line.Next(std::chrono::seconds(10))) {
    if (all ? (change->Outputs & bits) == bits : change->Outputs == 0) {
      return change;
    }
  }
  return std::nullopt;
}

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
  Client client;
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
    if (!NextWith(*line, LineDtr, true)) {
      std::fprintf(stderr,
                   "no key-down after datagram %d (is UDP port %d taken by another keyer?)\n",
                   datagram, Port);
      return 1;
    }
    latency.push_back(NowNanoseconds() - start);
    if (!NextWith(*line, 0, false)) {
      std::fprintf(stderr, "PTT stayed on after datagram %d\n", datagram);
      return 1;
    }
  }
  Summarise("datagram to key-down", latency);
  return 0;
}
