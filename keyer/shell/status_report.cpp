// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/status_report.h"

#include <cstdio>

namespace {

// Writes the keyer's start settings as lines of text, with the delays turned from ticks into
// milliseconds.
std::string Enabled(const char* feature, uint8_t on) {
  return std::string(feature) + (on ? " enabled\r\n" : " disabled\r\n");
}

// Right-aligned in at least three columns; a longer number is written in full.
std::string Field3(int value) {
  char text[16];
  // 25 becomes " 25" and 1000 stays "1000", so the width is a minimum.
  std::snprintf(text, sizeof text, "%3d", value);
  return text;
}

}  // namespace

int TicksToMilliseconds(int16_t ticks) {
  // Ticks / 1.92 is 100 * ticks / 192, and 96 is half the divisor, for rounding: 11 ticks give
  // 1196 / 192 = 6. The product is an int, so no int16_t tick count overflows it.
  return (100 * ticks + 96) / 192;
}

std::string StatusReport(const KeyerState& state) {
  std::string report;
  report += "CWPORT = COM" + std::to_string(state.ActivePort) + ":\r\n";
  report += Enabled("Speaker monitor", state.MonitorOn);
  report += Enabled("Paddle interface", state.PaddleOn);
  report += Enabled("Iambic keying", state.IambicOn);
  report += "PTT Delay=" + Field3(TicksToMilliseconds(state.PttDelayTicks)) +
            "ms   VoxDelay=" + Field3(TicksToMilliseconds(state.VoxDelayTicks)) + "ms\r\n";
  report += "Soft Interrupt " + std::to_string(state.SoftIntNo) + "\r\n";
  report += "Running DRONISAL or PALVEK can change default setings\r\n";
  return report;
}
