// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/line/line_client.h"
#include "platform/line/morse_decoder.h"

// Shows what a keyer keys as text: one line per transmission (from PTT on, or the key going
// down, to PTT off) with the PTT state, the speed and the text read from the key line's timing.
// On a terminal the line is rewritten in place as the transmission goes on; otherwise only the
// finished line is written. The timing fitted to one transmission is where the next one starts.
class LineMonitor {
 public:
  enum class Output { Terminal, Lines };
  explicit LineMonitor(Output output) : output_(output) {}

  // Each returns what to write.
  std::string Change(const LineChange& change);
  // The line as it stands at tick `now` while nothing changes (terminal only).
  std::string Refresh(uint64_t now);
  // The line has gone: an open transmission ends here.
  std::string Close();

 private:
  std::string Show(const std::string& line);
  std::string Finish(bool pttOn);
  std::string Render(bool pttOn, const std::string& text) const;

  Output output_;
  MorseTiming timing_;
  std::unique_ptr<MorseDecoder> decoder_;  // while a transmission runs
  uint8_t outputs_ = 0;
  uint64_t lastTick_ = 0;
  std::string shown_;  // what the terminal's current line holds
};

// torba-line --monitor: runs a monitor on an attached line until it closes; the exit code.
int RunMonitor(LineClient& client, LineMonitor::Output output);
