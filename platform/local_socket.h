#pragma once

// Small helpers for the local sockets (vectors and virtual lines): addresses from paths,
// connecting by path and moving bytes with a deadline, so that no peer can hold either side for
// longer than that.

#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <string>

using SocketClock = std::chrono::steady_clock;

// The address of the local socket at path; false when the path is too long for one.
bool LocalAddress(const std::string& path, sockaddr_un* address);

// Connects a non-blocking stream socket to the local socket at path. -1 when the socket is
// missing, nobody listens on it, or the deadline passes while its queue stays full.
int ConnectLocal(const std::string& path, SocketClock::time_point deadline);

// Writes every byte, or fails (peer gone, deadline passed).
bool SendAll(int fd, const void* data, size_t count, SocketClock::time_point deadline);

// Reads what is there, waiting for at least one byte: the count, 0 at end of stream, -1 on an
// error or when the deadline passes first.
ssize_t ReceiveSome(int fd, void* to, size_t room, SocketClock::time_point deadline);

// Milliseconds left until deadline, for poll(); 0 once it has passed.
int MillisecondsUntil(SocketClock::time_point deadline);
