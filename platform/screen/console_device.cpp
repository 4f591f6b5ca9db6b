// SPDX-License-Identifier: GPL-3.0-or-later
// The console device: writes at the cursor in the TextAttribute inside the TextWindow, and the
// cursor and window calls. Acting on a Ctrl-Break before a write is the Ctrl-Break's own file's.
#include "platform/screen/kit_records.h"

ScreenKit::ScreenKit(ScreenDevice& device) : device_(device) {
  // Like the PC's kit, take the text attribute from the cell under the cursor.
  textAttribute_ = buffer_.At(cursorColumn_, cursorRow_).Attr;
}

ScreenKit::~ScreenKit() = default;

void ScreenKit::WriteText(std::string_view text) {
  device_.LineOutput(text);
  for (char ch : text) {
    PutChar(static_cast<uint8_t>(ch));
  }
}

void ScreenKit::PutChar(uint8_t character) {
  switch (character) {
    case '\r':
      cursorColumn_ = window_.X1;
      return;
    case '\n':
      NewLine();
      return;
    case CharBell:
      device_.Beep();
      return;
    case CharBackspace:
      if (cursorColumn_ > window_.X1) {
        --cursorColumn_;
      }
      return;
    default:
      buffer_.At(cursorColumn_, cursorRow_) = {character, textAttribute_};
      if (++cursorColumn_ > window_.X2) {
        cursorColumn_ = window_.X1;
        NewLine();
      }
  }
}

// One row down; at the window's last row its lines move up and a blank line comes in at the
// bottom, in the TextAttribute.
void ScreenKit::NewLine() {
  if (cursorRow_ < window_.Y2) {
    ++cursorRow_;
    return;
  }
  for (int row = window_.Y1; row < window_.Y2; ++row) {
    for (int column = window_.X1; column <= window_.X2; ++column) {
      buffer_.At(column, row) = buffer_.At(column, row + 1);
    }
  }
  for (int column = window_.X1; column <= window_.X2; ++column) {
    buffer_.At(column, window_.Y2) = {' ', textAttribute_};
  }
}

namespace {
bool ValidRect(int x1, int y1, int x2, int y2) {
  return 1 <= x1 && x1 <= x2 && x2 <= ScreenColumns && 1 <= y1 && y1 <= y2 && y2 <= ScreenRows;
}
}  // namespace

void ScreenKit::TextWindow(int x1, int y1, int x2, int y2) {
  if (!ValidRect(x1, y1, x2, y2)) {
    return;
  }
  window_ = {x1, y1, x2, y2};
  cursorColumn_ = x1;
  cursorRow_ = y1;
}

void ScreenKit::RestoreTextWindow(const TextWindowRect& saved) {
  if (!ValidRect(saved.X1, saved.Y1, saved.X2, saved.Y2)) {
    return;
  }
  window_ = saved;
  if (cursorColumn_ < saved.X1 || cursorColumn_ > saved.X2 || cursorRow_ < saved.Y1 ||
      cursorRow_ > saved.Y2) {
    cursorColumn_ = saved.X1;
    cursorRow_ = saved.Y1;
  }
}

void ScreenKit::ClearTextWindow() {
  for (auto [column, row] : RectangleCells(window_.X1, window_.Y1, window_.X2, window_.Y2)) {
    buffer_.At(column, row) = {' ', textAttribute_};
  }
  cursorColumn_ = window_.X1;
  cursorRow_ = window_.Y1;
}

void ScreenKit::GotoWindowXY(int x, int y) {
  const int column = window_.X1 + x - 1, row = window_.Y1 + y - 1;
  if (x >= 1 && y >= 1 && column <= window_.X2 && row <= window_.Y2) {
    cursorColumn_ = column;
    cursorRow_ = row;
  }
}

int ScreenKit::WhereX() const {
  return cursorColumn_ - window_.X1 + 1;
}
int ScreenKit::WhereY() const {
  return cursorRow_ - window_.Y1 + 1;
}

void ScreenKit::Refresh() {
  device_.Show(buffer_, cursorColumn_, cursorRow_, cursorShape_);
}
