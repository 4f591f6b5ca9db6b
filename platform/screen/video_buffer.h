// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The text screen: 80 x 25 cells, each a code page 437 character and a PC attribute byte
// (background in the high four bits, foreground in the low four). Columns and rows count from 1.
constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

// Bits of the attribute byte: the foreground's intensity (the bright half of the 16 colours) and,
// in the background nibble, blink.
constexpr uint8_t AttrIntensity = 0x08;
constexpr uint8_t AttrBlink = 0x80;

struct Cell {
  uint8_t Char = ' ';
  uint8_t Attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class VideoBuffer {
 public:
  VideoBuffer() { Fill(Cell{}); }

  Cell& At(int column, int row) { return cells_[Index(column, row)]; }
  const Cell& At(int column, int row) const { return cells_[Index(column, row)]; }
  static bool Inside(int column, int row) {
    return column >= 1 && column <= ScreenColumns && row >= 1 && row <= ScreenRows;
  }

  void Fill(Cell cell) { cells_.fill(cell); }

  // The characters of one row, 80 code page 437 bytes.
  std::string RowText(int row) const;

  bool operator==(const VideoBuffer&) const = default;

 private:
  static int Index(int column, int row) { return (row - 1) * ScreenColumns + (column - 1); }
  std::array<Cell, ScreenColumns * ScreenRows> cells_;
};
