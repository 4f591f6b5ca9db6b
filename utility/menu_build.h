// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screen/screen_kit.h"
#include "utility/menu_tree.h"

// Hands the menu tree to the menu kit: each item is added, and a level under it is opened, sized,
// filled and closed right after it, so the kit sees the levels in the order they hang together.
// A template on the kit so that a test can record the calls.
template <class Kit>
void AddMenuLevel(Kit& kit, const MenuLevelEntry& level) {
  kit.MenuOpenLevel(level.Left, level.Top, level.HelpRow,
                    level.Orientation == LevelOrientation::Horizontal ? MenuOrientation::Horizontal
                                                                      : MenuOrientation::Vertical,
                    MenuFrame, *level.Colours, level.Header);
  if (level.SizeKind == LevelSize::Width)
    kit.MenuLevelWidth(level.Size);
  if (level.SizeKind == LevelSize::Height)
    kit.MenuLevelHeight(level.Size);
  for (const MenuItemEntry& item : level.Items) {
    kit.MenuAddItem(item.Name, item.Position, HotKeyPosition, item.Key, item.Help);
    if (item.Opens)
      AddMenuLevel(kit, *item.Opens);
  }
  kit.MenuCloseLevel();
}

template <class Kit>
auto* BuildMenu(Kit& kit) {
  auto* menu = kit.MenuCreate();
  AddMenuLevel(kit, MenuBar);
  kit.MenuReset(menu);
  return menu;
}
