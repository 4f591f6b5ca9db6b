// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// What the command loop does for each menu key that sends one command to the keyer.

// Items that send their command with the argument 0 and ask nothing.
struct PlainAction {
  uint32_t Key;
  uint8_t Command;
};

// Items that ask for a number in low..high and send it (0 when the prompt was left with Esc).
struct NumberAction {
  uint32_t Key;
  std::string_view Prompt;
  int16_t Low, High, Initial;
  uint8_t Command;
};

// Items that ask yes or no (default yes) and send 1 or 0.
struct YesNoAction {
  uint32_t Key;
  std::string_view Prompt;
  uint8_t Command;
};

extern const std::span<const PlainAction> PlainActions;
extern const std::span<const NumberAction> NumberActions;
extern const std::span<const YesNoAction> YesNoActions;
