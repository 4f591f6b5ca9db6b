// SPDX-License-Identifier: GPL-3.0-or-later
// A USB serial adapter that a test can unplug, preloaded (LD_PRELOAD) into the program it
// tests. Opening the path $UNPLUGGED_TTY gives a descriptor whose modem-line calls work (DTR
// and RTS as set; CTS, DSR and DCD asserted: the paddle at rest) until the file
// "$UNPLUGGED_TTY.unplugged" exists; from then on they fail with EIO, as an unplugged adapter's
// do. While "$UNPLUGGED_TTY.unplugging" exists only reading the lines fails: the adapter goes
// just after it was opened. TIOCMIWAIT is refused as by a driver without it, so the program polls.
// Everything else goes to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<int> adapterFd{-1};
std::atomic<int> outputBits{0};

const char* AdapterPath() {
  const char* path = std::getenv("UNPLUGGED_TTY");
  return path && *path ? path : nullptr;
}

bool Marked(const char* kind) {
  const std::string marker = std::string(AdapterPath()) + kind;
  return access(marker.c_str(), F_OK) == 0;
}

template <class Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int OpenAdapterOr(const char* name, const char* path, int flags, mode_t mode) {
  const char* adapter = AdapterPath();
  if (adapter && std::strcmp(path, adapter) == 0) {
    using Open = int (*)(const char*, int, ...);
    const int fd = Next<Open>("open")("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    adapterFd = fd;
    return fd;
  }
  using Open = int (*)(const char*, int, ...);
  return Next<Open>(name)(path, flags, mode);
}

mode_t ModeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return OpenAdapterOr("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return OpenAdapterOr("open64", path, flags, mode);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (fd < 0 || fd != adapterFd.load()) {
    using Ioctl = int (*)(int, unsigned long, ...);
    return Next<Ioctl>("ioctl")(fd, request, argument);
  }
  if (Marked(".unplugged") || (request == TIOCMGET && Marked(".unplugging"))) {
    errno = EIO;
    return -1;
  }
  int* bits = static_cast<int*>(argument);
  switch (request) {
    case TIOCMGET:
      *bits = outputBits.load() | TIOCM_CTS | TIOCM_DSR | TIOCM_CD;
      return 0;
    case TIOCMBIS:
      outputBits.fetch_or(*bits & (TIOCM_DTR | TIOCM_RTS));
      return 0;
    case TIOCMBIC:
      outputBits.fetch_and(~*bits);
      return 0;
    case TIOCMSET:
      outputBits.store(*bits & (TIOCM_DTR | TIOCM_RTS));
      return 0;
    default:
      errno = EINVAL;  // TIOCMIWAIT and the rest: a driver that lacks them
      return -1;
  }
}

}  // extern "C"
