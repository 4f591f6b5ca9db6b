// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line/modem_line.h"

// One DTR/RTS state of a virtual line, from the moment `at` on.
struct LineChange {
  LineStamp At;
  uint8_t Outputs = 0;  // LineDtr | LineRts
};

// The other end of a keyer's virtual line, in another process (a radio and a paddle for tests
// and station simulators). It reads every DTR/RTS change with its tick number and sets CTS,
// DSR, RI and DCD. Not thread-safe; one client per thread.
class LineClient {
 public:
  // Attaches to the virtual line of COM `com` in RuntimeFolder(). Empty with the reason in
  // *error when no keyer serves that line (with how to start one).
  static std::unique_ptr<LineClient> Attach(int com, std::string* error);
  // Same, with the socket's path given.
  static std::unique_ptr<LineClient> AttachPath(const std::string& path, std::string* error);
  ~LineClient();

  // Sets inputs, e.g. "DSR=0 DCD=1" (names CTS DSR RI DCD, 1 = asserted). Returns once the
  // keyer has them in effect, with the inputs as they are then; empty when refused or the line
  // has gone, with the keyer's reason in *error.
  std::optional<uint8_t> Set(std::string_view settings, std::string* error = nullptr);

  // The next DTR/RTS change, waiting up to `timeout`. The first one after attaching is the
  // state at that moment. Empty on timeout or when the line has gone (then Closed() is true).
  std::optional<LineChange> Next(std::chrono::milliseconds timeout);
  bool Closed() const { return closed_; }
  // The keyer's reason when it refused the client (too many attached), else empty.
  const std::string& Refusal() const { return lastError_; }

  // The socket, for poll() when a caller waits on several things.
  int Fd() const { return fd_; }

 private:
  explicit LineClient(int fd) : fd_(fd) {}
  bool ReadLine(std::string* line, std::chrono::milliseconds timeout);
  // Files a message: a change is queued, inputs or an error answer a request (true).
  bool Dispatch(const std::string& line);

  int fd_;
  bool closed_ = false;
  std::string buffer_;
  std::deque<LineChange> changes_;
  std::optional<uint8_t> lastInputs_;
  std::string lastError_;
};
