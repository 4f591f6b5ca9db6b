// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

// Runs a program with its output and error streams on pipes and collects what it writes, with a
// time bound on each wait. The constructor starts it; WaitFor and Wait both read through Pump,
// which appends to the text kept for each stream. Wait also collects the exit code, and the
// destructor kills a child that has not been reaped. A descriptor of -1 marks a stream that has
// ended.
extern char** environ;

namespace {

// The pointers lead into the strings themselves, so the vector must stay alive and unchanged while
// they are used. The null at the end is what execve stops at.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Never negative, because poll takes a negative timeout as no limit.
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

}  // namespace

// Takes this process's environment and applies the changes; an empty value removes the variable
// instead of setting it to nothing.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    if (equals != std::string::npos) {
      env[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  for (const auto& [name, value] : changes) {
    if (value.empty()) {
      env.erase(name);
    } else {
      env[name] = value;
    }
  }
  std::vector<std::string> list;
  for (const auto& [name, value] : env) {
    list.push_back(name + "=" + value);
  }
  return list;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment) {
  // execve wants writable char pointers, hence the copies. They are made before the fork so that
  // the child allocates nothing.
  std::vector<std::string> args = argv, envp = environment;
  std::vector<char*> argPointers = Pointers(args);
  std::vector<char*> envPointers = Pointers(envp);
  int out[2], err[2];
  // Close-on-exec drops the original pipe ends in the new program; the dup2 copies on 1 and 2 do
  // not inherit the flag and stay open.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    execve(argPointers[0], argPointers.data(), envPointers.data());
    // Reached only when execve failed; 127 is the shell's code for a command not found.
    _exit(127);
  }
  // While the parent held a write end, reading would never reach the end of the stream.
  close(out[1]);
  close(err[1]);
  fds_[0] = out[0];
  fds_[1] = err[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !exitCode_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : fds_) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

// Waits once for output and reads what is there. False means both streams have ended; a timeout
// still returns true, so callers must check the deadline themselves.
bool ChildProcess::Pump(std::chrono::steady_clock::time_point deadline) {
  if (fds_[0] < 0 && fds_[1] < 0) {
    return false;
  }
  // poll skips negative descriptors, so a stream already closed needs no special case.
  pollfd waits[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
  if (poll(waits, 2, MillisecondsUntil(deadline)) <= 0) {
    return true;
  }
  for (int i = 0; i < 2; ++i) {
    if (waits[i].revents == 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t count = read(fds_[i], buffer, sizeof buffer);
    if (count > 0) {
      text_[i].append(buffer, static_cast<size_t>(count));
    } else {
      close(fds_[i]);
      fds_[i] = -1;
    }
  }
  return true;
}

bool ChildProcess::WaitFor(Stream stream, std::string_view text, std::chrono::milliseconds bound) {
  // Text read earlier is kept and searched too, so output that came before the call counts.
  const int index = stream == Stream::Out ? 0 : 1;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (text_[index].find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline || fds_[index] < 0 || !Pump(deadline)) {
      return text_[index].find(text) != std::string::npos;
    }
  }
  return true;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds bound) {
  if (exitCode_ || pid_ <= 0) {
    // A child can be reaped only once, so the stored code answers later calls.
    return exitCode_;
  }
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The pipes close when the process (and any child that kept them) has let go of them.
  while ((fds_[0] >= 0 || fds_[1] >= 0) && std::chrono::steady_clock::now() < deadline) {
    Pump(deadline);
  }
  // The streams are shut; wait for the exit itself, which the process's pidfd signals.
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidFd >= 0) {
    pollfd ended{pidFd, POLLIN, 0};
    poll(&ended, 1, MillisecondsUntil(deadline));
    close(pidFd);
  }
  int status = 0;
  // Does not block: a child still running at the deadline leaves the result empty.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    // Death by a signal is given as the shell does it: SIGKILL, 9, becomes 137.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return exitCode_;
}

void ChildProcess::Signal(int number) {
  // Once the child is reaped its pid may belong to another process, so nothing is sent.
  if (pid_ > 0 && !exitCode_) {
    kill(pid_, number);
  }
}
