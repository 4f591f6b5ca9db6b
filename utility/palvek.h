// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/screen/screen_kit.h"
#include "utility/keyer_client.h"

// Makes the keyer client for the interrupt number; console text of the keyer goes to console.
using KeyerClientMaker =
    std::function<std::unique_ptr<KeyerClient>(uint8_t softIntNo, ConsoleSink console)>;

struct PalvekEnd {
  int ExitCode = 0;
  bool MenuFailed = false;  // the menu kit could not build or show the menu
};

// The utility from start-up to its end: reads the interrupt number from the first parameter,
// checks that a keyer answers there (both failures end with their lines, before anything is
// drawn), then runs the menu until "Exit" and takes it off the screen.
PalvekEnd RunPalvek(ScreenKit& kit, const std::string& firstParam,
                    const KeyerClientMaker& makeKeyer);

extern const char* const MissingKeyerLines[4];
