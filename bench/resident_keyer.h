// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The resident keyer as the measuring programs run it: the built torba, in the foreground on the
// program's own vector folder and virtual line, without side-tone, its output thrown away.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/line/line_client.h"

// The torba named on the command line, else the one beside this program's build folder.
inline std::string TorbaPath(int argc, char** argv) {
  return argc > 1 ? argv[1]
                  : (std::filesystem::path(argv[0]).parent_path().parent_path() / "keyer" / "torba")
                        .string();
}

// torba 1 with the settings given on top of the bench's own; SIGTERM ends it when the bench is
// done.
class BenchKeyer {
 public:
  explicit BenchKeyer(const std::string& torba,
                      const std::map<std::string, std::string>& settings = {}) {
    setenv("TORBA_FOREGROUND", "1", 1);
    setenv("TORBA_SIDETONE", "none", 1);
    unsetenv("TORBA_COM1");
    unsetenv("TORBA_TRACE");
    for (const auto& [name, value] : settings) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execl(torba.c_str(), "torba", "1", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~BenchKeyer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  BenchKeyer(const BenchKeyer&) = delete;
  BenchKeyer& operator=(const BenchKeyer&) = delete;
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The keyer's COM1 line, attached as soon as the keyer has made it (within two seconds), with the
// state at attaching read.
inline std::unique_ptr<LineClient> AttachKeyerLine(std::string& error) {
  std::unique_ptr<LineClient> line;
  for (int attempt = 0; attempt < 200 && !line; ++attempt) {
    line = LineClient::Attach(1, &error);
    if (!line) {
      timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
  }
  if (line) {
    line->Next(std::chrono::seconds(1));
  }
  return line;
}

// The next change whose outputs include all of `bits` (`all`), or that has every output off (not
// `all`); empty when none comes within `wait`.
inline std::optional<LineChange> NextWith(LineClient& line, uint8_t bits, bool all,
                                          std::chrono::seconds wait) {
  while (std::optional<LineChange> change = line.Next(wait)) {
    if (all ? (change->Outputs & bits) == bits : change->Outputs == 0) {
      return change;
    }
  }
  return std::nullopt;
}
