// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

#include "platform/screen/screen_kit.h"
#include "protocol/keyer_protocol.h"
#include "utility/keyer_client.h"

constexpr int PresetCount = 10;
constexpr uint8_t PresetMaxLength = 60;
constexpr uint8_t PassTextMaxLength = 40;

// The texts the utility hands to the keyer: ten presets (F1..F10) that live only while the
// utility runs, and one area for the typed text and each keyboard character.
struct UtilityTexts {
  std::array<TextRecord, PresetCount> PresetText{};
  TextRecord SendBuffer{};

  void EmptyPresets() { PresetText.fill(TextRecord{}); }
};

// "Pass TEXT": asks for up to 40 characters and sends them (the empty text after Esc).
void PassText(ScreenKit& kit, KeyerClient& keyer, UtilityTexts& texts);

// Define "Fn": the preset becomes what the prompt returns; Esc leaves it empty.
void DefinePreset(ScreenKit& kit, UtilityTexts& texts, int n);

// "Fn text": hands the preset's own area to the keyer.
void SendPreset(KeyerClient& keyer, const UtilityTexts& texts, int n);

// "SELECT KBD": every character read is sent at once as a one-character text, both halves of an
// extended key included, until Esc, which is sent too. Nothing is drawn.
void KeyboardSending(ScreenKit& kit, KeyerClient& keyer, UtilityTexts& texts);
