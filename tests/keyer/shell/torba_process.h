// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The built torba run as a person runs it, with its own environment: never a real serial port,
// no sound card, and the vector folder the test gives it.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

class TorbaProcess : public ChildProcess {
 public:
  // Starts $TORBA_BIN/torba with args. env adds to (or, with an empty value, removes from) the
  // environment the test gives every run.
  TorbaProcess(const std::string& folder, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {});

  // Reads standard output until it holds text; false after the bound or at its end.
  bool WaitForOutput(std::string_view text, std::chrono::milliseconds bound) {
    return WaitFor(Stream::Out, text, bound);
  }
};

// The process serving vector n in folder (found through the socket's peer credentials), or -1.
pid_t VectorOwner(const std::string& folder, uint8_t vector);

// Sends SIGTERM (or signal `number`) to a process that is not this one's child and waits for
// it to end.
bool TerminateAndWait(pid_t pid, std::chrono::milliseconds bound);
bool SignalAndWait(pid_t pid, int number, std::chrono::milliseconds bound);

// How long a shell test waits for what it expects: the bound every test shares.
constexpr auto Bound = WaitBound;
