// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/local_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Moves bytes over non-blocking local sockets, each call bound by one absolute deadline. Every
// operation tries its system call first and waits only when the kernel says it would block, so
// work that is ready goes through even after the deadline. Sending and receiving wait in WaitFor,
// while connecting pauses briefly and retries. Interruptions and partial sends go back to the same
// deadline, so they never extend it.
int MillisecondsUntil(SocketClock::time_point deadline) {
  // Rounded up, so that 0.2 ms left gives 1 and poll sleeps, where a 0 would make the callers spin
  // until the deadline.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SocketClock::now()).count();
  if (left <= 0) {
    return 0;
  }
  // A longer wait is cut to a minute: WaitFor finds the deadline still ahead when poll returns 0,
  // and polls again.
  return left > 60000 ? 60000 : static_cast<int>(left);
}

namespace {

// Waits for events on fd until the deadline; false when it passes, on an error, or when
// cancelFd becomes readable first.
bool WaitFor(int fd, short events, SocketClock::time_point deadline, int cancelFd) {
  for (;;) {
    pollfd entries[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
    int ready = poll(entries, 2, MillisecondsUntil(deadline));
    if (ready > 0) {
      // A cancel wins even when fd is ready too. An error or hang-up on fd also gives true, so
      // that the caller's next send or recv reports it.
      return entries[1].revents == 0;
    }
    if (ready == 0) {
      if (SocketClock::now() >= deadline) {
        return false;
      }
      continue;
    }
    if (errno != EINTR) {
      return false;
    }
  }
}

// A short pause between two connects to a full queue, cut short by a cancel.
bool PauseUnlessCancelled(int cancelFd) {
  pollfd entry{cancelFd, POLLIN, 0};
  return poll(&entry, 1, 1) <= 0 || entry.revents == 0;
}

}  // namespace

bool LocalAddress(const std::string& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  // An equal length is refused too, since the terminating zero needs the last byte.
  if (path.size() >= sizeof(address->sun_path)) {
    return false;
  }
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int ConnectLocal(const std::string& path, SocketClock::time_point deadline, int cancelFd) {
  sockaddr_un address;
  if (!LocalAddress(path, &address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    return -1;
  }
  for (;;) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      return fd;
    }
    int reason = errno;
    if (reason == EINTR) {
      continue;
    }
    // A full listen queue: the handler is there but busy. Try again until the deadline.
    if (reason == EAGAIN) {
      if (SocketClock::now() < deadline && PauseUnlessCancelled(cancelFd)) {
        continue;
      }
      // A cancel during the pause ends here as well, so errno does not tell it from a passed
      // deadline.
      reason = ETIMEDOUT;
    }
    close(fd);
    errno = reason;
    return -1;
  }
}

bool SendAll(int fd, const void* data, size_t count, SocketClock::time_point deadline,
             int cancelFd) {
  const char* from = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t sent = send(fd, from, count, MSG_NOSIGNAL);
    if (sent > 0) {
      from += sent;
      count -= static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        WaitFor(fd, POLLOUT, deadline, cancelFd)) {
      continue;
    }
    return false;
  }
  return true;
}

ssize_t ReceiveSome(int fd, void* to, size_t room, SocketClock::time_point deadline, int cancelFd) {
  for (;;) {
    ssize_t got = recv(fd, to, room, 0);
    if (got >= 0) {
      return got;
    }
    if (errno == EINTR) {
      continue;
    }
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLIN, deadline, cancelFd)) {
      continue;
    }
    return -1;
  }
}

bool PeerIsSameUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
         peer.uid == geteuid();
}
