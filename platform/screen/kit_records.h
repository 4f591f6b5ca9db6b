// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The kit's own records of windows and menus; only the kit's files include this.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/screen/screen_kit.h"

using CellList = std::vector<std::pair<int, int>>;  // (column, row) in screen coordinates

struct Window {
  int X1, Y1, X2, Y2;
  WindowFrame Frame;
  WindowClear Clear;
  WindowContents Contents;
  uint8_t WindowAttr, FrameAttr, HeaderAttr;
  std::string Header;
  FrameChars Chars;
  CellList Covered{};  // the window's cells, then its shadow's
  size_t ShadowCells = 0;
  std::vector<Cell> Saved{};  // what the window and its shadow cover while shown
  std::vector<Cell> Kept{};   // the inside as it was last erased (WindowContents::Keep)
  bool HasKept = false;
  bool Shown = false;
  size_t HeapSize = 0;
  TextWindowRect Inside() const;
};

// What WindowShow found and WindowEraseTop puts back.
struct ShownWindow {
  Window* Shown;
  TextWindowRect TextWindow;
  uint8_t TextAttribute;
  int CursorColumn, CursorRow;
  CursorShape Shape;
};

struct MenuItem {
  std::string Name;
  int DisplayPos, HotKeyPos;
  ItemKey Key;
  std::string Help;
  MenuLevel* Sub = nullptr;
};

struct MenuLevel {
  int Left, Top, HelpRow;
  int Width = 0, Height = 0;  // 0: fitted to the frame and items
  MenuOrientation Orientation;
  FrameChars Frame;
  MenuColours Colours;
  std::string Header;
  std::vector<MenuItem> Items{};
  size_t Highlight = 0;
  MenuLevel* Parent = nullptr;
  // While the level is open: its window and what it covers.
  int Right = 0, Bottom = 0;
  CellList Covered{};
  std::vector<Cell> Saved{};
};

struct Menu {
  std::vector<std::unique_ptr<MenuLevel>> Levels;  // Levels[0] is the root
  MenuLevel* Building = nullptr;
  std::vector<MenuLevel*> Open;  // the root first, then each opened level
  // The help rows as they were before the menu was shown.
  std::vector<std::pair<int, std::vector<Cell>>> HelpRowsSaved;
  size_t HeapSize = 0;
};

// Heap room the kit's records take: a rough model of what they took on the PC.
namespace KitHeap {
constexpr size_t WindowRecord = 48;
constexpr size_t ShownRecord = 16;
constexpr size_t MenuRecord = 32;
constexpr size_t LevelRecord = 48;
constexpr size_t ItemRecord = 24;
constexpr size_t BytesPerCell = 2;
}  // namespace KitHeap

CellList RectangleCells(int x1, int y1, int x2, int y2);
