// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screen/screen_kit.h"
#include "utility/keyer_client.h"
#include "utility/preset_texts.h"

// Carries out the action of one menu key: asks where the item needs a value and sends the
// matching command. Keys without an action do nothing.
void CarryOut(ItemKey key, ScreenKit& kit, KeyerClient& keyer, UtilityTexts& texts);

// Runs the menu and carries out each choice until "Exit" is chosen (also by Esc on the bar with
// "Exit" highlighted). False when the menu kit cannot show the menu, which also ends the loop.
bool RunCommandLoop(ScreenKit& kit, Menu* mainMenu, KeyerClient& keyer, UtilityTexts& texts);
