// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor reading whatever a line sends: changes in any order and at any ticks (even going
// back), with refreshes between them. Each write is whole lines on a pipe and one rewritten
// line on a terminal, every line starts with the PTT state, and the text holds only the
// characters the decoder knows, single spaces and '*'.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/line/line_monitor.h"

namespace {

void CheckLine(std::string_view line) {
  FUZZ_CHECK(line.substr(0, 7) == "PTT on " || line.substr(0, 7) == "PTT off");
  const size_t wpm = line.find(" wpm");
  FUZZ_CHECK(wpm != std::string_view::npos && wpm >= 11);
  if (line.size() > wpm + 4) {
    FUZZ_CHECK(line.substr(wpm + 4, 2) == "  " && line.size() > wpm + 6);
    const std::string_view text = line.substr(wpm + 6);
    FUZZ_CHECK(text.front() != ' ' && text.find("  ") == std::string_view::npos);
    for (char c : text) {
      FUZZ_CHECK((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("+-./?* ").find(c) != std::string_view::npos);
    }
  }
}

void CheckWrite(LineMonitor::Output output, const std::string& write) {
  if (write.empty()) {
    return;
  }
  if (output == LineMonitor::Output::Lines) {
    FUZZ_CHECK(write.back() == '\n');
    size_t start = 0;
    for (size_t end; (end = write.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string_view line(write.data() + start, end - start);
      CheckLine(line);
      // A finished transmission has no space at its end.
      FUZZ_CHECK(line.back() != ' ');
    }
    return;
  }
  // Terminal: "\r" LINE "\033[K", once or more, the finished ones with a line feed after.
  size_t start = 0;
  while (start < write.size()) {
    FUZZ_CHECK(write[start] == '\r');
    const size_t end = write.find("\033[K", start);
    FUZZ_CHECK(end != std::string::npos);
    CheckLine(std::string_view(write.data() + start + 1, end - start - 1));
    start = end + 3;
    if (start < write.size() && write[start] == '\n')
      ++start;
  }
}

}  // namespace

// Each three bytes: a tick step (signed, so ticks may also go back), then DTR/RTS in the low
// bits of the third byte, whose bit 7 asks for a refresh instead of a change.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (LineMonitor::Output output : {LineMonitor::Output::Lines, LineMonitor::Output::Terminal}) {
    LineMonitor monitor(output);
    uint64_t tick = 1'000'000;
    for (size_t i = 0; i + 3 <= size; i += 3) {
      const int16_t step = static_cast<int16_t>(data[i] | data[i + 1] << 8);
      tick += static_cast<uint64_t>(static_cast<int64_t>(step));
      if (data[i + 2] & 0x80) {
        CheckWrite(output, monitor.Refresh(tick));
      } else {
        CheckWrite(output, monitor.Change({{tick, 0}, static_cast<uint8_t>(data[i + 2])}));
      }
    }
    CheckWrite(output, monitor.Close());
  }
  return 0;
}
