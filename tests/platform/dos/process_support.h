// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers for tests that run handlers and programs in processes of their own.

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/temp_folder.h"

// Waits until fd has data or has been closed; false when the generous bound passes first.
inline bool WaitReadable(int fd, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, static_cast<int>(bound.count())) > 0;
}

// Reads everything until the end of fd, within the bound. False when the bound passed first.
inline bool ReadToEnd(int fd, std::string& text) {
  char buffer[4096];
  for (;;) {
    if (!WaitReadable(fd)) {
      return false;
    }
    ssize_t count = read(fd, buffer, sizeof(buffer));
    if (count <= 0) {
      return true;
    }
    text.append(buffer, static_cast<size_t>(count));
  }
}

// A child process that runs setup (which installs handlers and returns what keeps them alive),
// then serves until the test ends it. The destructor kills it.
class HandlerProcess {
 public:
  explicit HandlerProcess(std::function<std::shared_ptr<void>()> setup) {
    int ready[2];
    int hold[2];
    if (pipe(ready) != 0 || pipe(hold) != 0) {
      std::abort();
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(hold[1]);
      std::shared_ptr<void> alive = setup();
      char yes = alive ? 'Y' : 'N';
      if (write(ready[1], &yes, 1) != 1) {
        _exit(2);
      }
      char ignored;
      while (read(hold[0], &ignored, 1) > 0) {
      }
      _exit(0);  // the test went away: end without touching its state
    }
    close(ready[1]);
    close(hold[0]);
    hold_ = hold[1];
    char answer = 0;
    ready_ = WaitReadable(ready[0]) && read(ready[0], &answer, 1) == 1 && answer == 'Y';
    close(ready[0]);
  }
  ~HandlerProcess() {
    close(hold_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  HandlerProcess(const HandlerProcess&) = delete;
  HandlerProcess& operator=(const HandlerProcess&) = delete;

  bool Ready() const { return ready_; }
  pid_t Pid() const { return pid_; }
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool ready_ = false;
};
