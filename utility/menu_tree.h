// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// The utility's pull-down menu as data: every level with its window, colours and header, every
// item with its display position, key and help text. BuildMenu hands this tree to the menu kit.

enum class LevelOrientation { Horizontal, Vertical };
enum class LevelSize { Fitted, Width, Height };

// Frame, header, body, selected, hot key, help, disabled, shadow.
using LevelColours = std::array<uint8_t, 8>;

// Upper-left, lower-left, upper-right, lower-right, horizontal, vertical (code page 437).
using LevelFrame = std::array<uint8_t, 6>;

struct MenuLevelEntry;

struct MenuItemEntry {
  std::string_view Name;
  uint8_t Position;  // row below the top frame line, or column from the bar's left column
  uint32_t Key;
  std::string_view Help;
  const MenuLevelEntry* Opens = nullptr;
};

struct MenuLevelEntry {
  uint8_t Left, Top, HelpRow;
  LevelOrientation Orientation;
  LevelSize SizeKind;
  uint8_t Size;  // columns for Width, rows for Height
  const LevelColours* Colours;
  std::string_view Header;
  std::span<const MenuItemEntry> Items;
};

constexpr uint8_t HotKeyPosition = 1;  // every item's hot key is its first character

extern const LevelFrame MenuFrame;
extern const LevelColours BarColours;
extern const LevelColours PullDownColours;

// The root of the tree: the bar across the top of the screen.
extern const MenuLevelEntry MenuBar;
