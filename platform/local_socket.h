// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small helpers for the local sockets (vectors and virtual lines): addresses from paths,
// connecting by path and moving bytes with a deadline, so that no peer can hold either side for
// longer than that. Each waiting call may also be given a cancel descriptor (a WakeEvent's):
// when it becomes readable the call gives up at once.

#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <string>

using SocketClock = std::chrono::steady_clock;

// The address of the local socket at path; false when the path is too long for one.
bool LocalAddress(const std::string& path, sockaddr_un* address);

// Connects a non-blocking stream socket to the local socket at path. -1 when the socket is
// missing or nobody listens on it (errno as connect left it), or when the deadline passes while
// its queue stays full (errno ETIMEDOUT: someone is there but does not take the connection).
int ConnectLocal(const std::string& path, SocketClock::time_point deadline, int cancelFd = -1);

// Writes every byte, or fails (peer gone, deadline passed, cancelled).
bool SendAll(int fd, const void* data, size_t count, SocketClock::time_point deadline,
             int cancelFd = -1);

// Reads what is there, waiting for at least one byte: the count, 0 at end of stream, -1 on an
// error, when the deadline passes first, or when cancelled.
ssize_t ReceiveSome(int fd, void* to, size_t room, SocketClock::time_point deadline,
                    int cancelFd = -1);

// Milliseconds left until deadline, for poll(); 0 once it has passed.
int MillisecondsUntil(SocketClock::time_point deadline);

// The one check of a connected peer: true when it acts as the same user as this process. The
// kernel reports a peer by its effective user id, and this process makes its sockets and their
// folder as its own effective user, so both sides are compared by effective id.
bool PeerIsSameUser(int fd);
