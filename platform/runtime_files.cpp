// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runtime_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

// One owned file. InUse is set last when an entry is filled and cleared first when it is
// emptied, so a signal handler reading the table without the lock sees whole entries.
struct OwnedFile {
  std::atomic<bool> InUse{false};
  char Path[256];
  dev_t Device;
  ino_t Inode;
  pid_t Owner;  // a child forked since owns nothing of its parent's
};

OwnedFile owned[16];
std::mutex ownedLock;
// The folder of the files owned, open, so that a signal handler can look through it, and the
// process that opened it.
std::atomic<int> folderFd{-1};
std::atomic<pid_t> folderOwner{0};
std::string folderPath;  // under ownedLock

// "-PID-", a process's part of its private names; without snprintf, which is not
// async-signal-safe.
void PidText(pid_t pid, char (&text)[24]) {
  char digits[20];
  int count = 0;
  for (long value = pid; count == 0 || value > 0; value /= 10) {
    digits[count++] = static_cast<char>('0' + value % 10);
  }
  int at = 0;
  text[at++] = '-';
  while (count > 0) {
    text[at++] = digits[--count];
  }
  text[at++] = '-';
  text[at] = '\0';
}

// Whether name is a private name (.kind-NN-PID-N) with pidText as its PID part.
bool PrivateNameOf(const char* name, const char* pidText) {
  if (name[0] != '.') {
    return false;
  }
  const char* dash = std::strchr(name, '-');
  if (!dash || std::strlen(dash) < 4) {
    return false;
  }
  const char* pid = dash + 3;  // after "-NN"
  return std::strncmp(pid, pidText, std::strlen(pidText)) == 0;
}

void RemovePrivateNames(int folder) {
  char pidText[24];
  PidText(getpid(), pidText);
  // getdents64 straight, as opendir allocates.
  alignas(8) char buffer[4096];
  if (lseek(folder, 0, SEEK_SET) != 0) {
    return;
  }
  while (true) {
    const long count = syscall(SYS_getdents64, folder, buffer, sizeof buffer);
    if (count <= 0) {
      return;
    }
    for (long at = 0; at < count;) {
      // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
      unsigned short length;
      std::memcpy(&length, buffer + at + 16, sizeof length);
      const char* name = buffer + at + 19;
      if (PrivateNameOf(name, pidText)) {
        unlinkat(folder, name, 0);
      }
      at += length;
    }
  }
}

constexpr int FatalSignals[] = {SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                SIGSEGV, SIGUSR1,   SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU,
                                SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
struct sigaction before[NSIG];

void OnFatalSignal(int number, siginfo_t* info, void*) {
  const int saved = errno;
  RemoveOwnRuntimeFiles();
  sigaction(number, &before[number], nullptr);
  errno = saved;
  // A fault the kernel raised comes again when the instruction is run again; one sent is sent
  // again, and is taken once this handler returns.
  const bool fault = info && info->si_code > 0 &&
                     (number == SIGSEGV || number == SIGBUS || number == SIGFPE ||
                      number == SIGILL || number == SIGTRAP);
  if (!fault) {
    raise(number);
  }
}

}  // namespace

bool OwnRuntimeFile(const std::string& path) {
  struct stat info {};
  if (path.size() >= sizeof owned[0].Path || lstat(path.c_str(), &info) != 0) {
    return false;
  }
  std::lock_guard guard(ownedLock);
  // The folder of the newest file owned: a program uses one.
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  if (folderFd.load() < 0 || folderOwner.load() != getpid() || folder != folderPath) {
    const int previous = folderFd.exchange(-1);
    if (previous >= 0 && folderOwner.load() == getpid()) {
      close(previous);
    }
    folderPath = folder;
    folderOwner = getpid();
    folderFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  for (OwnedFile& file : owned) {
    if (!file.InUse.load() || file.Owner != getpid()) {
      std::memcpy(file.Path, path.c_str(), path.size() + 1);
      file.Device = info.st_dev;
      file.Inode = info.st_ino;
      file.Owner = getpid();
      file.InUse.store(true, std::memory_order_release);
      return true;
    }
  }
  return false;
}

void DisownRuntimeFile(const std::string& path) {
  std::lock_guard guard(ownedLock);
  for (OwnedFile& file : owned) {
    if (file.InUse.load() && file.Owner == getpid() && path == file.Path) {
      file.InUse.store(false);
    }
  }
}

void RemoveOwnRuntimeFiles() {
  const pid_t self = getpid();
  for (OwnedFile& file : owned) {
    if (!file.InUse.load(std::memory_order_acquire) || file.Owner != self) {
      continue;
    }
    struct stat info {};
    if (lstat(file.Path, &info) == 0 && info.st_dev == file.Device && info.st_ino == file.Inode) {
      unlink(file.Path);
    }
    file.InUse.store(false);
  }
  if (const int folder = folderFd.load(); folder >= 0 && folderOwner.load() == self) {
    RemovePrivateNames(folder);
  }
}

void RemoveOwnRuntimeFilesOnFatalSignals() {
  for (int number : FatalSignals) {
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, &before[number]);
  }
}
