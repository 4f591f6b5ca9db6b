// SPDX-License-Identifier: GPL-3.0-or-later
// Building a menu: the tree of levels and items the kit keeps, each record taken from the kit's
// heap. After a failure (MenuStatus not Ok) nothing more is built.
#include "platform/screen/kit_records.h"

// Builds a menu as a tree, one call at a time: a new menu becomes the one being built, each opened
// level hangs under the item added last, and closing a level steps back to its parent. Room is
// taken from the heap before a record is made. The first failure stays in menuStatus_, and later
// calls that would add a record or set a size then do nothing.
bool ScreenKit::MenuSetStatus(MenuStatusCode status) {
  menuStatus_ = status;
  return false;
}

Menu* ScreenKit::MenuCreate() {
  if (menuStatus_ != MenuStatusCode::Ok) {
    return nullptr;
  }
  if (!HeapTake(KitHeap::MenuRecord)) {
    MenuSetStatus(MenuStatusCode::OutOfMemory);
    return nullptr;
  }
  menus_.push_back(std::make_unique<Menu>());
  building_ = menus_.back().get();
  building_->HeapSize = KitHeap::MenuRecord;
  return building_;
}

void ScreenKit::MenuOpenLevel(int left, int top, int helpRow, MenuOrientation orientation,
                              const FrameChars& frame, const MenuColours& colours,
                              std::string_view header) {
  if (menuStatus_ != MenuStatusCode::Ok) {
    return;
  }
  Menu* menu = building_;
  MenuLevel* parent = menu ? menu->Building : nullptr;
  // The first level needs no parent and becomes Levels[0], the root that MenuRun opens.
  if (menu == nullptr || (!menu->Levels.empty() && (parent == nullptr || parent->Items.empty()))) {
    MenuSetStatus(MenuStatusCode::Invalid);  // no menu, or no item to hang the level under
    return;
  }
  // A header of 4 characters makes this 48 + 4 = 52 bytes.
  const size_t size = KitHeap::LevelRecord + header.size();
  if (!HeapTake(size)) {
    MenuSetStatus(MenuStatusCode::OutOfMemory);
    return;
  }
  menu->HeapSize += size;
  auto level = std::make_unique<MenuLevel>(MenuLevel{.Left = left,
                                                     .Top = top,
                                                     .HelpRow = helpRow,
                                                     .Orientation = orientation,
                                                     .Frame = frame,
                                                     .Colours = colours,
                                                     .Header = std::string(header),
                                                     .Parent = parent});
  if (parent != nullptr) {
    parent->Items.back().Sub = level.get();
  }
  menu->Building = level.get();
  // Levels owns the level through a unique_ptr, so the raw pointers in Sub, Parent and Building
  // stay valid when the vector grows.
  menu->Levels.push_back(std::move(level));
}

// A width of 0 or less leaves PlaceLevel to fit the level to its items.
void ScreenKit::MenuLevelWidth(int width) {
  if (menuStatus_ == MenuStatusCode::Ok && building_ && building_->Building) {
    building_->Building->Width = width;
  }
}

void ScreenKit::MenuLevelHeight(int height) {
  if (menuStatus_ == MenuStatusCode::Ok && building_ && building_->Building) {
    building_->Building->Height = height;
  }
}

void ScreenKit::MenuAddItem(std::string_view name, int displayPos, int hotKeyPos, ItemKey key,
                            std::string_view help) {
  if (menuStatus_ != MenuStatusCode::Ok) {
    return;
  }
  if (building_ == nullptr || building_->Building == nullptr) {
    MenuSetStatus(MenuStatusCode::Invalid);
    return;
  }
  const size_t size = KitHeap::ItemRecord + name.size() + help.size();
  if (!HeapTake(size)) {
    MenuSetStatus(MenuStatusCode::OutOfMemory);
    return;
  }
  building_->HeapSize += size;
  building_->Building->Items.push_back(
      {std::string(name), displayPos, hotKeyPos, key, std::string(help)});
}

// The root has no parent and stays the level being built, so items can still be added to it.
void ScreenKit::MenuCloseLevel() {
  if (building_ && building_->Building && building_->Building->Parent) {
    building_->Building = building_->Building->Parent;
  }
}

// Changes only the stored highlights; an open level shows the change when it is next drawn.
void ScreenKit::MenuReset(Menu* menu) {
  if (menu == nullptr) {
    return;
  }
  for (auto& level : menu->Levels) {
    level->Highlight = 0;
  }
}
