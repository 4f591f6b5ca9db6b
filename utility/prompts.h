// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen/screen_kit.h"

// The three modal prompts: a framed window with a shadow over rows 16 to 18, the prompt text on
// the middle row and the answer field right after it. The screen beneath comes back unchanged.
//
// When the window cannot be made or shown the prompt says so on the console, waits for Enter and
// returns what leaving it with Esc would give: 0, the empty text, or (a yes/no prompt has no way
// out) the default answer.

constexpr int PromptLeft = 3, PromptTop = 16, PromptBottom = 18;
constexpr uint8_t PromptAttribute = 0x1E;  // inside and prompt text
constexpr uint8_t PromptFrameAttribute = 0x1B;
constexpr uint8_t PromptFieldAttribute = 0x1B;  // answer field and the invalid-number message
constexpr uint8_t PromptControlAttribute = 0x1E;
constexpr FrameChars PromptFrame = {0xC9, 0xC8, 0xBB, 0xBC, 0xCD, 0xBA};

// Right column of a prompt's window.
constexpr int PromptRight(std::string_view prompt) {
  return static_cast<int>(prompt.size()) + 10;
}
constexpr int TextPromptRight(std::string_view prompt, int maxLength) {
  return static_cast<int>(prompt.size()) + maxLength + 7;
}

bool AskYesNo(ScreenKit& kit, std::string_view prompt, char defaultAnswer);
// The number accepted (within low..high), or 0 after Esc.
int16_t AskNumber(ScreenKit& kit, std::string_view prompt, int16_t low, int16_t high,
                  int16_t initial);
// The text accepted, without leading and trailing blanks, or the empty text after Esc.
std::string AskText(ScreenKit& kit, std::string_view prompt, uint8_t maxLength);
