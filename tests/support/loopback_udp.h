// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// UDP on loopback as a logger uses it towards the keyer's network front: a socket bound to a
// port of its own, and one that sends datagrams to the keyer. (FreeUdpPort, beside the relay,
// finds a port to give the keyer.)

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

// A UDP socket bound to a port nobody held on loopback; `address` tells which.
inline int BoundLoopbackSocket(sockaddr_in& address) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return fd;
}

// A socket of its own that sends each datagram to `port` on loopback, as a logger's does.
class LoopbackSender {
 public:
  explicit LoopbackSender(int port) : socket_(socket(AF_INET, SOCK_DGRAM, 0)) {
    to_.sin_family = AF_INET;
    to_.sin_port = htons(static_cast<uint16_t>(port));
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~LoopbackSender() { close(socket_); }
  LoopbackSender(const LoopbackSender&) = delete;
  LoopbackSender& operator=(const LoopbackSender&) = delete;
  void Send(const std::string& datagram) {
    sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to_),
           sizeof to_);
  }

 private:
  int socket_;
  sockaddr_in to_{};
};
