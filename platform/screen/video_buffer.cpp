// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/video_buffer.h"

// Collects a row's character bytes left to right, leaving out attributes and keeping trailing
// blanks.
std::string VideoBuffer::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= ScreenColumns; ++column) {
    text += static_cast<char>(At(column, row).Char);
  }
  return text;
}
