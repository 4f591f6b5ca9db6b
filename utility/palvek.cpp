// SPDX-License-Identifier: GPL-3.0-or-later
#include "utility/palvek.h"

#include "utility/command_loop.h"
#include "utility/menu_build.h"
#include "utility/preset_texts.h"
#include "utility/soft_int_param.h"

const char* const MissingKeyerLines[4] = {
    "This program can only be used when TORBA tsr is loaded.",
    "",
    "If TORBA is loaded, and soft. interrupt<>$60 then use",
    "PALVEK $XX  - XX is interrupt number",
};

PalvekEnd RunPalvek(ScreenKit& kit, const std::string& firstParam,
                    const KeyerClientMaker& makeKeyer) {
  uint8_t softIntNo = DefaultSoftIntNo;
  if (!ReadSoftIntParam(firstParam, softIntNo)) {
    kit.ConsoleWriteLine(InvalidParamMessage);
    return {};
  }
  // The keyer's console text during a call (its answer to the TSR check) is written at the
  // cursor of the utility's own screen. It is the keyer's text, not the utility's: a Ctrl-Break
  // the utility remembered stays waiting for the utility's own next line or key read.
  auto keyer =
      makeKeyer(softIntNo, [&kit](std::string_view text) { kit.ConsoleWriteUnchecked(text); });
  if (!keyer->KeyerLoaded()) {
    for (const char* line : MissingKeyerLines) kit.ConsoleWriteLine(line);
    return {};
  }

  kit.EditWindowRelative(true);
  UtilityTexts texts;
  texts.EmptyPresets();
  kit.ClearTextWindow();
  Menu* mainMenu = BuildMenu(kit);

  PalvekEnd end;
  end.MenuFailed =
      kit.MenuStatus() != MenuStatusCode::Ok || !RunCommandLoop(kit, mainMenu, *keyer, texts);
  kit.MenuErase(mainMenu);
  return end;
}
