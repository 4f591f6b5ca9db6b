// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/console_side_tone.h"

#include <fcntl.h>
#include <linux/kd.h>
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
    // A divisor of 0 means silence, so this probe shows whether the device takes the request
    // without a sound.
    if (ioctl(fd, KIOCSOUND, 0) != 0) {
      reason = std::string(path) + " has no beeper (" + std::strerror(errno) + ")";
      close(fd);
      continue;
    }
    std::unique_ptr<ConsoleSideTone> tone(new ConsoleSideTone());
    tone->fd_ = fd;
    tone->sounder_.Start([raw = tone.get()] { raw->Sound(); });
    return tone;
  }
  *error = "cannot sound the console beeper: " + reason;
  return nullptr;
}

ConsoleSideTone::~ConsoleSideTone() {
  sounder_.Stop();
  ioctl(fd_, KIOCSOUND, 0);
  close(fd_);
}

void ConsoleSideTone::Sound() {
  while (!sounder_.Stopping()) {
    queue_.Wakes().Wait(-1);
    ToneQueue::Entry entry;
    while (queue_.Pop(&entry)) {
      // The divisor is the timer's 1193180 Hz over the pitch: 500 Hz gives 2386, and 0 turns the
      // beeper off.
      long divisor = entry.Change.Hz > 0 ? std::lround(1193180.0 / entry.Change.Hz) : 0;
      ioctl(fd_, KIOCSOUND, divisor);
    }
  }
}
