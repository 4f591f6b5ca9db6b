// SPDX-License-Identifier: GPL-3.0-or-later
// Pull-down menus on the screen: a tree of levels (a bar or vertical lists), each a framed window
// that saves what it covers while it is open. The highlight of every level and the chain of open
// levels stay as they are between two MenuRun calls. Building the tree is menu_building.cpp's.
#include <algorithm>
#include <cctype>

#include "platform/screen/kit_records.h"

namespace {

enum ColourIndex { Frame, Header, Body, Selected, HotKey, Help, Disabled, Shadow };

int NameLength(const MenuItem& item) {
  return static_cast<int>(item.Name.size());
}

// The level's window: its set size, or as wide and high as its frame and items need. A vertical
// level has a blank column each side of the names; a bar item has a blank each side of its name.
void PlaceLevel(MenuLevel& level) {
  int width = 0, height = 0;
  for (const MenuItem& item : level.Items) {
    if (level.Orientation == MenuOrientation::Vertical) {
      width = std::max(width, NameLength(item) + 4);
      height = std::max(height, item.DisplayPos + 2);
    } else {
      width = std::max(width, item.DisplayPos + NameLength(item) + 2);
      height = 3;
    }
  }
  level.Right = level.Left + (level.Width > 0 ? level.Width : width) - 1;
  level.Bottom = level.Top + (level.Height > 0 ? level.Height : height) - 1;
}

bool Fits(const MenuLevel& level) {
  return level.Left >= 1 && level.Top >= 1 && level.Right <= ScreenColumns &&
         level.Bottom <= ScreenRows && level.Right - level.Left >= 2 &&
         level.Bottom - level.Top >= 2;
}

uint8_t Upper(uint8_t c) {
  return static_cast<uint8_t>(std::toupper(c));
}

}  // namespace

void ScreenKit::MenuDrawLevel(const MenuLevel& level) {
  const MenuColours& colours = level.Colours;
  DrawFrame(level.Left, level.Top, level.Right, level.Bottom, level.Frame, colours[Frame]);
  DrawHeader(level.Left, level.Right, level.Top, level.Header, colours[Header]);
  for (int row = level.Top + 1; row < level.Bottom; ++row) {
    for (int column = level.Left + 1; column < level.Right; ++column) {
      PutCell(column, row, ' ', colours[Body]);
    }
  }
  for (size_t i = 0; i < level.Items.size(); ++i) {
    const MenuItem& item = level.Items[i];
    const bool selected = i == level.Highlight;
    const uint8_t attr = selected ? colours[Selected] : colours[Body];
    int column, row, first, last;  // the name's start, and the highlighted span
    if (level.Orientation == MenuOrientation::Vertical) {
      row = level.Top + item.DisplayPos;
      column = level.Left + 2;
      first = level.Left + 1;
      last = level.Right - 1;
    } else {
      row = level.Top + 1;
      column = level.Left + item.DisplayPos;
      first = column - 1;
      last = column + NameLength(item);
    }
    if (row <= level.Top || row >= level.Bottom) {
      continue;
    }
    first = std::max(first, level.Left + 1);
    last = std::min(last, level.Right - 1);
    for (int c = first; c <= last; ++c) {
      PutCell(c, row, ' ', attr);
    }
    for (int k = 0; k < NameLength(item) && column + k < level.Right; ++k) {
      const bool hotKey = !selected && k + 1 == item.HotKeyPos;
      PutCell(column + k, row, static_cast<uint8_t>(item.Name[k]), hotKey ? colours[HotKey] : attr);
    }
  }
}

// The help text of the highlighted item across the whole help row, in the help colour.
void ScreenKit::MenuDrawHelp(const MenuLevel& level) {
  if (level.HelpRow < 1 || level.HelpRow > ScreenRows || level.Items.empty()) {
    return;
  }
  std::string line = level.Items[level.Highlight].Help;
  line.resize(ScreenColumns, ' ');
  PutText(1, level.HelpRow, line, level.Colours[Help]);
}

bool ScreenKit::MenuOpen(Menu& menu, MenuLevel& level) {
  if (level.Items.empty()) {
    return MenuSetStatus(MenuStatusCode::Invalid);
  }
  PlaceLevel(level);
  if (!Fits(level)) {
    return MenuSetStatus(MenuStatusCode::Invalid);
  }
  level.Covered = RectangleCells(level.Left, level.Top, level.Right, level.Bottom);
  if (!HeapTake(KitHeap::BytesPerCell * level.Covered.size())) {
    return MenuSetStatus(MenuStatusCode::OutOfMemory);
  }
  level.Saved = SaveCells(level.Covered);
  level.Highlight = std::min(level.Highlight, level.Items.size() - 1);
  MenuDrawLevel(level);
  menu.Open.push_back(&level);
  return true;
}

void ScreenKit::MenuClose(Menu& menu) {
  MenuLevel& level = *menu.Open.back();
  RestoreCells(level.Covered, level.Saved);
  HeapGive(KitHeap::BytesPerCell * level.Covered.size());
  level.Saved.clear();
  menu.Open.pop_back();
}

// One key in the level open on top. True when it chose an item; its key is in chosen.
bool ScreenKit::MenuKey(Menu& menu, KeyWord key, ItemKey& chosen) {
  MenuLevel& level = *menu.Open.back();
  const bool root = menu.Open.size() == 1;
  const uint8_t character = KeyChar(key);
  const uint8_t scan = KeyScan(key);
  if (character == CharEnter) {
    return MenuChoose(menu, level, chosen);
  }
  if (character == CharEsc || (character == 0 && scan == Scan::F10 && root)) {
    if (root) {
      chosen = level.Items[level.Highlight].Key;
      return true;
    }
    if (character == CharEsc) {
      MenuClose(menu);
    }
    return false;
  }
  if (character != 0) {
    return MenuHotKey(menu, level, character, chosen);
  }
  MenuCursorKey(menu, level, scan);
  return false;
}

// The highlighted item: an item with a level under it opens that level, any other is chosen.
bool ScreenKit::MenuChoose(Menu& menu, MenuLevel& level, ItemKey& chosen) {
  MenuDrawLevel(level);
  MenuItem& item = level.Items[level.Highlight];
  if (item.Sub == nullptr) {
    // A hot key may have moved the highlight: the help row shows the chosen item's help while
    // its action runs.
    MenuDrawHelp(level);
    chosen = item.Key;
    return true;
  }
  MenuOpen(menu, *item.Sub);
  return false;
}

void ScreenKit::MenuHighlight(MenuLevel& level, size_t item) {
  level.Highlight = item;
  MenuDrawLevel(level);
}

// The first item whose hot-key letter matches, compared in upper case, is highlighted and chosen.
bool ScreenKit::MenuHotKey(Menu& menu, MenuLevel& level, uint8_t character, ItemKey& chosen) {
  for (size_t i = 0; i < level.Items.size(); ++i) {
    const MenuItem& item = level.Items[i];
    if (item.HotKeyPos >= 1 && item.HotKeyPos <= NameLength(item) &&
        Upper(static_cast<uint8_t>(item.Name[item.HotKeyPos - 1])) == Upper(character)) {
      MenuHighlight(level, i);
      return MenuChoose(menu, level, chosen);
    }
  }
  return false;
}

// Cursor keys move the highlight round the level (Up and Down in a list, Left and Right in the
// bar), Home and PageUp to the first item, End and PageDown to the last. Down in the bar opens
// the level under the item. In a list under the bar, Left and Right go to the neighbouring bar
// item and open its level; in a list under a list, Left goes back to it.
void ScreenKit::MenuCursorKey(Menu& menu, MenuLevel& level, uint8_t scan) {
  const bool vertical = level.Orientation == MenuOrientation::Vertical;
  const size_t count = level.Items.size();
  const bool back = scan == (vertical ? Scan::Up : Scan::Left);
  const bool forward = scan == (vertical ? Scan::Down : Scan::Right);
  if (back || forward) {
    MenuHighlight(level, (level.Highlight + (back ? count - 1 : 1)) % count);
  } else if (scan == Scan::Home || scan == Scan::PageUp) {
    MenuHighlight(level, 0);
  } else if (scan == Scan::End || scan == Scan::PageDown) {
    MenuHighlight(level, count - 1);
  } else if (!vertical && scan == Scan::Down) {
    if (MenuLevel* sub = level.Items[level.Highlight].Sub) {
      MenuDrawLevel(level);
      MenuOpen(menu, *sub);
    }
  } else if (vertical && menu.Open.size() > 1 && (scan == Scan::Left || scan == Scan::Right)) {
    MenuLevel& parent = *level.Parent;
    if (parent.Orientation == MenuOrientation::Horizontal) {
      MenuClose(menu);
      const size_t n = parent.Items.size();
      MenuHighlight(parent, (parent.Highlight + (scan == Scan::Left ? n - 1 : 1)) % n);
      if (MenuLevel* sub = parent.Items[parent.Highlight].Sub) {
        MenuOpen(menu, *sub);
      }
    } else if (scan == Scan::Left) {
      MenuClose(menu);
    }
  }
}

// Every help row of the menu's levels as it is before the menu is shown, each row once.
bool ScreenKit::MenuSaveHelpRows(Menu& menu) {
  for (const auto& level : menu.Levels) {
    const int row = level->HelpRow;
    const bool saved = std::any_of(menu.HelpRowsSaved.begin(), menu.HelpRowsSaved.end(),
                                   [row](const auto& entry) { return entry.first == row; });
    if (row < 1 || row > ScreenRows || saved) {
      continue;
    }
    if (!HeapTake(KitHeap::BytesPerCell * ScreenColumns)) {
      return MenuSetStatus(MenuStatusCode::OutOfMemory);
    }
    menu.HelpRowsSaved.emplace_back(row, SaveCells(RectangleCells(1, row, ScreenColumns, row)));
  }
  return true;
}

ItemKey ScreenKit::MenuRun(Menu* menu) {
  if (menu == nullptr || menu->Levels.empty()) {
    MenuSetStatus(MenuStatusCode::Invalid);
  }
  if (menuStatus_ != MenuStatusCode::Ok) {
    return 0;
  }
  const CursorShape shape = cursorShape_;
  CursorHide();
  ItemKey chosen = 0;
  bool done = false;
  if (menu->Open.empty()) {
    // First show: keep the help rows as they are, then open the root.
    done = !MenuSaveHelpRows(*menu) || !MenuOpen(*menu, *menu->Levels[0]);
  } else {
    MenuDrawLevel(*menu->Open.back());
  }
  while (!done) {
    MenuDrawHelp(*menu->Open.back());
    const KeyWord key = ReadKeyWord();
    if (key == KeyCtrlBreak) {
      RememberBreak();  // acted on at the next console line or character read
      continue;
    }
    done = MenuKey(*menu, key, chosen) || menuStatus_ != MenuStatusCode::Ok;
  }
  if (menuStatus_ != MenuStatusCode::Ok) {
    chosen = 0;
  }
  cursorShape_ = shape;
  return chosen;
}

void ScreenKit::MenuErase(Menu* menu) {
  if (menu == nullptr) {
    return;
  }
  while (!menu->Open.empty()) {
    MenuClose(*menu);
  }
  for (auto it = menu->HelpRowsSaved.rbegin(); it != menu->HelpRowsSaved.rend(); ++it) {
    RestoreCells(RectangleCells(1, it->first, ScreenColumns, it->first), it->second);
    HeapGive(KitHeap::BytesPerCell * ScreenColumns);
  }
  menu->HelpRowsSaved.clear();
}
