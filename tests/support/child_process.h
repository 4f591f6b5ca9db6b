// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/wait.h"

// A program the test runs as a process of its own: standard input from /dev/null, standard output
// and error into pipes the test reads while it waits.
class ChildProcess {
 public:
  enum class Stream { Out, Err };

  // argv[0] is the program's path; environment holds "NAME=value" entries.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
  ~ChildProcess();  // a process still running is killed and reaped
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads until the stream holds text; false after the bound or once the stream has ended.
  bool WaitFor(Stream stream, std::string_view text, std::chrono::milliseconds bound = WaitBound);
  // The exit code once the process has ended (reading all it writes; 128 + the signal that ended
  // it), or empty after the bound.
  std::optional<int> Wait(std::chrono::milliseconds bound = WaitBound);
  void Signal(int number);
  pid_t Pid() const { return pid_; }

  const std::string& Out() const { return text_[0]; }
  const std::string& Err() const { return text_[1]; }

 private:
  bool Pump(std::chrono::steady_clock::time_point deadline);  // false when both pipes are shut

  pid_t pid_ = -1;
  int fds_[2] = {-1, -1};
  std::string text_[2];
  std::optional<int> exitCode_;
};

// This process's environment as "NAME=value" entries, with changes: a name with an empty value
// is removed, any other is set.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes);
