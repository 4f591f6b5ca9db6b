// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/udp_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

namespace {

// The impairments get these times as sentNs, so their CutNs and Outages are compared with the
// monotonic clock itself, not with time since the relay began.
int64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

uint16_t FreeUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  // Port 0 makes the kernel pick a free port; getsockname then tells which.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

UdpRelay::UdpRelay(uint16_t rigPort, const ImpairmentSettings& forward,
                   const ImpairmentSettings& back)
    : forward_(forward), back_(back) {
  operatorSide_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  bind(operatorSide_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(operatorSide_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  rigSide_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in rig = Loopback(rigPort);
  // Once connected, the socket needs no address to send and receives only what comes from the
  // rig's port.
  connect(rigSide_, reinterpret_cast<sockaddr*>(&rig), sizeof rig);
  // The threads start last, as both use the sockets at once.
  hearer_ = std::thread([this] { Hear(); });
  deliverer_ = std::thread([this] { Deliver(); });
}

UdpRelay::~UdpRelay() {
  stop_ = true;
  changed_.notify_all();
  // Hear() is not woken by changed_; it sees stop_ when its 20 ms poll runs out. The sockets are
  // closed only after both threads are done with them.
  hearer_.join();
  deliverer_.join();
  close(operatorSide_);
  close(rigSide_);
}

void UdpRelay::Hear() {
  uint8_t bytes[2048];
  while (!stop_) {
    pollfd polls[2] = {{operatorSide_, POLLIN, 0}, {rigSide_, POLLIN, 0}};
    if (poll(polls, 2, 20) <= 0) {
      continue;
    }
    for (int side = 0; side < 2; ++side) {
      if (!(polls[side].revents & POLLIN)) {
        continue;
      }
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t got = recvfrom(side == 0 ? operatorSide_ : rigSide_, bytes, sizeof bytes, 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
      // The datagram is read even after a cut, or poll would keep reporting it as ready.
      if (got < 0 || cut_) {
        continue;
      }
      const int64_t now = NowNs();
      std::lock_guard guard(mutex_);
      if (side == 0) {
        operator_ = from;
        haveOperator_ = true;
      }
      // No time means the datagram is lost, two that it is duplicated. Each copy waits under its
      // own time.
      for (int64_t at : (side == 0 ? forward_ : back_).Deliveries(now)) {
        pending_.emplace(at, Pending{std::vector<uint8_t>(bytes, bytes + got), side == 0});
      }
      // The new datagram may be due before the one Deliver() is waiting for.
      changed_.notify_all();
    }
  }
}

void UdpRelay::Deliver() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (pending_.empty()) {
      changed_.wait_for(lock, std::chrono::milliseconds(50));
      continue;
    }
    // The map is sorted by due time, so jitter reorders: a datagram due at 5 ms overtakes one
    // heard earlier but due at 9 ms.
    const int64_t due = pending_.begin()->first;
    const int64_t now = NowNs();
    if (due > now) {
      // Waiting releases the mutex so that Hear() can add more; the loop then looks again at which
      // is first.
      changed_.wait_for(lock, std::chrono::nanoseconds(due - now));
      continue;
    }
    Pending pending = std::move(pending_.begin()->second);
    pending_.erase(pending_.begin());
    // A cut also drops what was already queued.
    if (cut_) {
      continue;
    }
    if (pending.ToRig) {
      send(rigSide_, pending.Bytes.data(), pending.Bytes.size(), 0);
      // Counts copies sent to the rig: a lost datagram adds nothing, a duplicated one two.
      ++forwarded_;
    } else if (haveOperator_) {
      sendto(operatorSide_, pending.Bytes.data(), pending.Bytes.size(), 0,
             reinterpret_cast<sockaddr*>(&operator_), sizeof operator_);
    }
  }
}
