// SPDX-License-Identifier: GPL-3.0-or-later
#include "utility/command_loop.h"

#include "utility/actions.h"
#include "utility/item_keys.h"
#include "utility/prompts.h"

namespace {

// The keyer writes its answer to the TSR check at the cursor. Row 23 lies below every menu level
// and prompt, so the answer stays in view while the menu runs on (on the help row it would be
// drawn over at once).
constexpr int AnswerRow = 23;

}  // namespace

void CarryOut(ItemKey key, ScreenKit& kit, KeyerClient& keyer, UtilityTexts& texts) {
  using namespace ItemKeys;
  if (key == TsrCheck)
    kit.GotoWindowXY(1, AnswerRow);
  for (const PlainAction& action : PlainActions) {
    if (action.Key == key)
      return keyer.CallKeyer(action.Command, 0);
  }
  for (const NumberAction& action : NumberActions) {
    if (action.Key != key)
      continue;
    const int16_t value = AskNumber(kit, action.Prompt, action.Low, action.High, action.Initial);
    // Sent as it came back: 0 after Esc, which the keyer takes or ignores as it does any value.
    return keyer.CallKeyer(action.Command, static_cast<uint16_t>(value));
  }
  for (const YesNoAction& action : YesNoActions) {
    if (action.Key == key)
      return keyer.CallKeyer(action.Command, AskYesNo(kit, action.Prompt, 'Y') ? 1 : 0);
  }
  if (key == ItemKeys::PassText)
    return ::PassText(kit, keyer, texts);
  if (key == SelectKbd)
    return KeyboardSending(kit, keyer, texts);
  if (key >= SendPresetFirst && key <= SendPresetLast) {
    return SendPreset(keyer, texts, static_cast<int>(key - SendPresetFirst) + 1);
  }
  if (key >= DefinePresetFirst && key <= DefinePresetLast) {
    return DefinePreset(kit, texts, static_cast<int>(key - DefinePresetFirst) + 1);
  }
}

bool RunCommandLoop(ScreenKit& kit, Menu* mainMenu, KeyerClient& keyer, UtilityTexts& texts) {
  for (;;) {
    const ItemKey key = kit.MenuRun(mainMenu);
    // A menu the kit cannot show gives no choice: waiting on would never end.
    if (kit.MenuStatus() != MenuStatusCode::Ok)
      return false;
    CarryOut(key, kit, keyer, texts);
    if (key == ItemKeys::Exit)
      return true;
  }
}
