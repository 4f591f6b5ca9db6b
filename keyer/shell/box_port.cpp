// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/box_port.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

std::string Reason(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::unique_ptr<BoxPort> BoxPort::Open(const std::string& link, std::string* error) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0) {
    *error = Reason("no pseudo-terminal");
    return nullptr;
  }
  char name[PATH_MAX] = {};
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    *error = Reason("pseudo-terminal");
    close(master);
    return nullptr;
  }
  const int device = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  // Only the keyer's user: the terminal group may not write to it either.
  if (device < 0 || fchmod(device, S_IRUSR | S_IWUSR) != 0) {
    *error = Reason(name);
    if (device >= 0) {
      close(device);
    }
    close(master);
    return nullptr;
  }
  // Raw bytes both ways until a logger sets its own mode: no echo, no line editing, no
  // translation of carriage returns, eight bits.
  termios mode{};
  if (tcgetattr(device, &mode) == 0) {
    cfmakeraw(&mode);
    cfsetspeed(&mode, B1200);
    tcsetattr(device, TCSANOW, &mode);
  }
  // The link is made beside its place and renamed over it, so a logger never finds it missing.
  const std::string fresh = link + ".new";
  unlink(fresh.c_str());
  if (symlink(name, fresh.c_str()) != 0 || rename(fresh.c_str(), link.c_str()) != 0) {
    *error = Reason(link.c_str());
    unlink(fresh.c_str());
    close(device);
    close(master);
    return nullptr;
  }
  // Watched after the keyer's own open, so only others' closes are told. Without inotify the
  // box still works; a contact the host holds is then let go only at host close or open.
  const int closes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (closes >= 0 && inotify_add_watch(closes, name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    close(closes);
    return std::unique_ptr<BoxPort>(new BoxPort(master, device, -1, name, link));
  }
  return std::unique_ptr<BoxPort>(new BoxPort(master, device, closes, name, link));
}

BoxPort::~BoxPort() {
  char target[PATH_MAX] = {};
  const ssize_t length = readlink(link_.c_str(), target, sizeof target - 1);
  if (length > 0 && std::string(target, static_cast<size_t>(length)) == device_) {
    unlink(link_.c_str());
  }
  if (closes_ >= 0) {
    close(closes_);
  }
  close(device_fd_);
  close(master_);
}

bool BoxPort::TakeCloses() {
  if (closes_ < 0) {
    return false;
  }
  bool closed = false;
  alignas(inotify_event) char buffer[4096];
  ssize_t got;
  while ((got = read(closes_, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      closed = closed || (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return closed;
}

void BoxPort::Read(std::string& bytes) {
  char buffer[512];
  for (;;) {
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
      bytes.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    return;  // nothing more for now
  }
}

void BoxPort::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(master_, bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<size_t>(put));
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // full: no logger reads
    }
  }
}

// Reading the device through the keyer's own hold of it takes what it holds, and first what is
// still on its way into it (a read waits for that; a flush alone does not).
void BoxPort::DropUnread() {
  char buffer[512];
  while (read(device_fd_, buffer, sizeof buffer) > 0) {
  }
  tcflush(device_fd_, TCIFLUSH);
}
