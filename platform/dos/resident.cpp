// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/resident.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/notice.h"
#include "platform/runtime_files.h"

namespace {

bool foreground = false;
// The child's end of the pipe its waiting parent reads: one byte means "resident", end of file
// means the child ended and its exit code is the program's.
int residentPipe = -1;
bool forkFailed = false;
std::function<void()> terminateHook;
std::atomic<int> endCode{0};        // the exit code once the end signal has come
std::atomic<bool> endAsked{false};  // EndResidentWith has been called

sigset_t EndSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

// Blocked here, before any thread starts, so every thread inherits the mask and the signals wait
// for TerminateStayResident instead of killing the program mid-way.
void BlockEndSignals() {
  sigset_t set = EndSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

[[noreturn]] void WaitForChild(pid_t child, int readFd) {
  // Ctrl-C on the terminal while the keyer installs does not end the installation (its break
  // checking is off): the waiting side ignores it (one held since the fork is dropped here), the
  // child holds it and drops it when it goes resident. The other end signals end this side.
  signal(SIGINT, SIG_IGN);
  sigset_t set = EndSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  char byte;
  ssize_t count;
  do {
    count = read(readFd, &byte, 1);
  } while (count < 0 && errno == EINTR);
  if (count == 1) {
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      _exit(1);
    }
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// A Ctrl-C typed while the program installed is held (the end signals are blocked); once the
// program has left the terminal it is not meant for the resident keyer.
void DropPendingInterrupt() {
  sigset_t pending;
  if (sigpending(&pending) != 0 || !sigismember(&pending, SIGINT)) {
    return;
  }
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  const timespec now{0, 0};
  sigtimedwait(&interrupt, nullptr, &now);
}

bool ForegroundRequested() {
  const char* value = std::getenv("TORBA_FOREGROUND");
  if (value && *value && std::strcmp(value, "1") != 0) {
    Notice("TORBA_FOREGROUND=%s is not 1: going resident", value);
  }
  return value && std::strcmp(value, "1") == 0;
}

}  // namespace

void PrepareResident() {
  // A reader of the output that goes away (torba 1 | head) must not end the keyer: writes to a
  // closed pipe fail quietly instead.
  signal(SIGPIPE, SIG_IGN);
  foreground = ForegroundRequested();
  if (!foreground) {
    std::fflush(stdout);
    std::fflush(stderr);
    int ends[2];
    pid_t child = -1;
    BlockEndSignals();  // from before the fork, so that neither side misses or dies of one
    if (pipe2(ends, O_CLOEXEC) == 0) {
      child = fork();
      if (child < 0) {
        close(ends[0]);
        close(ends[1]);
      }
    }
    if (child < 0) {
      // The program runs on in the foreground; TerminateStayResident will say it cannot.
      forkFailed = true;
    } else if (child > 0) {
      close(ends[1]);
      WaitForChild(child, ends[0]);
    } else {
      close(ends[0]);
      residentPipe = ends[1];
    }
  }
  BlockEndSignals();
  // A signal that kills the program still takes away the files it made in the runtime folder.
  RemoveOwnRuntimeFilesOnFatalSignals();
}

void TerminateStayResident() {
  std::fflush(stdout);
  std::fflush(stderr);
  if (endAsked.load()) {
    return;  // told to end before it was resident: it cannot stay
  }
  if (!foreground) {
    if (forkFailed || residentPipe < 0) {
      return;
    }
    // Let go of the terminal and of the streams the program was started with, so the shell and
    // any reader of the output see the end now; then tell the waiting parent to exit with 0.
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || setsid() < 0) {
      if (null >= 0) {
        close(null);
      }
      return;
    }
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) {
      close(null);
    }
    DropPendingInterrupt();
    char resident = 'R';
    if (write(residentPipe, &resident, 1) != 1) {
      return;
    }
    close(residentPipe);
    residentPipe = -1;
  }
  BlockEndSignals();
  sigset_t set = EndSignals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  if (terminateHook) {
    terminateHook();
  }
  RemoveOwnRuntimeFiles();  // what the hook did not take away
  std::fflush(stdout);
  _exit(endCode.load());
}

void OnTerminate(std::function<void()> hook) {
  terminateHook = std::move(hook);
}

void EndResidentWith(int exitCode) {
  endCode.store(exitCode);
  endAsked.store(true);
  kill(getpid(), SIGTERM);  // every thread holds it; the waiting one takes it
}

// Ends at once, without running static destructors: other threads (the machine clock, a vector's
// server) may still be running and must not see their objects torn down under them.
void Terminate(int exitCode) {
  RemoveOwnRuntimeFiles();  // an install that failed halfway leaves no socket or record
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(exitCode);
}
