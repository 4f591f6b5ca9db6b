// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The resident keyer's commands as the measuring programs give them, on interrupt 60h; console
// text the keyer writes during a call is dropped.

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/keyer_calls.h"
#include "protocol/text_record.h"

inline bool Command(uint8_t command, uint16_t argument = 0) {
  return KeyerCall(GetVector(0x60), command, argument, [](std::string_view) {});
}

// Command 5 with the text lent at 3000:0000.
inline bool PassText(const VectorTarget& keyer, const std::string& text) {
  TextRecord record;
  SetTextRecord(record, text);
  return KeyerTextCall(keyer, CmdPassText, record, {0x3000, 0x0000}, [](std::string_view) {});
}
