// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "platform/line/modem_line.h"

// A COM port's line for the fuzz targets that drive the keyer's ticks: every edge must be one of
// the keyer's three line values (PTT off, PTT on key up, key down), and the paddle's contacts are
// what the target sets.
struct CheckedLine final : ModemLine {
  void Post(const LineEdge& edge) override {
    const uint8_t outputs = edge.Outputs;
    FUZZ_CHECK(outputs == 0 || outputs == LineRts || outputs == (LineRts | LineDtr));
  }
  uint8_t Inputs(LineStamp) override { return Contacts; }
  uint8_t Contacts = LineInputsIdle;
};
