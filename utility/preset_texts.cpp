// SPDX-License-Identifier: GPL-3.0-or-later
#include "utility/preset_texts.h"

#include <string>

#include "platform/screen/bios_keys.h"
#include "utility/prompts.h"
#include "protocol/text_record.h"

// Moves texts from the prompts and the keyboard into text records and lends these to the keyer.
// Defining a preset only stores it; the typed text, the presets and single characters all go out
// with CmdPassText. Preset numbers run from 1 to 10 and are used unchecked as index n - 1, so
// callers must keep to that range, as CarryOut does through its key ranges.
void PassText(ScreenKit& kit, KeyerClient& keyer, UtilityTexts& texts) {
  SetTextRecord(texts.SendBuffer, AskText(kit, "CW Text:", PassTextMaxLength));
  keyer.CallKeyerText(CmdPassText, texts.SendBuffer);
}

void DefinePreset(ScreenKit& kit, UtilityTexts& texts, int n) {
  const std::string prompt = "F" + std::to_string(n) + ":";
  SetTextRecord(texts.PresetText[n - 1], AskText(kit, prompt, PresetMaxLength));
}

void SendPreset(KeyerClient& keyer, const UtilityTexts& texts, int n) {
  keyer.CallKeyerText(CmdPassText, texts.PresetText[n - 1]);
}

void KeyboardSending(ScreenKit& kit, KeyerClient& keyer, UtilityTexts& texts) {
  for (;;) {
    const uint8_t character = kit.KeyReadChar();
    const char one = static_cast<char>(character);
    // The explicit length of 1 keeps a zero byte, the first half of an extended key, as a
    // character.
    SetTextRecord(texts.SendBuffer, std::string_view(&one, 1));
    keyer.CallKeyerText(CmdPassText, texts.SendBuffer);
    if (character == CharEsc)
      return;
  }
}
