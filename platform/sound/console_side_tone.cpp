#include "platform/sound/console_side_tone.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

std::unique_ptr<ConsoleSideTone> ConsoleSideTone::Open(std::string* error) {
  std::string reason = "no console";
  // The foreground virtual console, else the program's own terminal. Not /dev/console: that
  // may be a serial port, and opening one can raise its DTR and RTS.
  for (const char* path : {"/dev/tty0", "/dev/tty"}) {
    int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      reason = std::string(path) + ": " + std::strerror(errno);
      continue;
    }
    if (ioctl(fd, KIOCSOUND, 0) != 0) {
      reason = std::string(path) + " has no beeper (" + std::strerror(errno) + ")";
      close(fd);
      continue;
    }
    std::unique_ptr<ConsoleSideTone> tone(new ConsoleSideTone());
    tone->fd_ = fd;
    tone->sounder_ = std::thread([raw = tone.get()] { raw->Sound(); });
    return tone;
  }
  *error = "cannot sound the console beeper: " + reason;
  return nullptr;
}

ConsoleSideTone::~ConsoleSideTone() {
  stopping_ = true;
  queue_.Wake();
  sounder_.join();
  ioctl(fd_, KIOCSOUND, 0);
  close(fd_);
}

void ConsoleSideTone::Sound() {
  while (!stopping_) {
    pollfd wake{queue_.Fd(), POLLIN, 0};
    poll(&wake, 1, -1);
    queue_.Drain();
    ToneQueue::Entry entry;
    while (queue_.Pop(&entry)) {
      long divisor = entry.change.Hz > 0 ? std::lround(1193180.0 / entry.change.Hz) : 0;
      ioctl(fd_, KIOCSOUND, divisor);
    }
  }
}
