// The console device and what every unit of the kit draws with: the cursor, the TextWindow and
// TextAttribute, and the kit's heap.
#include <cstdlib>

#include "platform/screen/kit_parts.h"

ScreenKit::ScreenKit(ScreenDevice& device) : device_(device) {
  breakHandler_ = [this] {
    device_.Close();
    std::exit(255);
  };
  // Like the PC's kit, take the text attribute from the cell under the cursor.
  textAttribute_ = buffer_.At(cursorColumn_, cursorRow_).Attr;
}

ScreenKit::~ScreenKit() = default;

CellList RectangleCells(int x1, int y1, int x2, int y2) {
  CellList cells;
  for (int row = y1; row <= y2; ++row) {
    for (int column = x1; column <= x2; ++column) {
      cells.emplace_back(column, row);
    }
  }
  return cells;
}

void ScreenKit::ConsoleWrite(std::string_view text) {
  if (BreakPending()) {
    ActOnBreak();
  }
  WriteText(text);
}

void ScreenKit::ConsoleWriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  ConsoleWrite(line);
}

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

bool ScreenKit::HeapTake(size_t bytes) {
  if (bytes > heapLimit_ || heapUsed_ > heapLimit_ - bytes) {
    return false;
  }
  heapUsed_ += bytes;
  return true;
}

void ScreenKit::HeapGive(size_t bytes) {
  heapUsed_ -= bytes;
}

void ScreenKit::PutCell(int column, int row, uint8_t character, uint8_t attr) {
  if (VideoBuffer::Inside(column, row)) {
    buffer_.At(column, row) = {character, attr};
  }
}

void ScreenKit::PutText(int column, int row, std::string_view text, uint8_t attr) {
  for (char ch : text) {
    PutCell(column++, row, static_cast<uint8_t>(ch), attr);
  }
}

void ScreenKit::SetAttr(int column, int row, uint8_t attr) {
  if (VideoBuffer::Inside(column, row)) {
    buffer_.At(column, row).Attr = attr;
  }
}

void ScreenKit::DrawFrame(int x1, int y1, int x2, int y2, const FrameChars& frame, uint8_t attr) {
  const auto [upperLeft, lowerLeft, upperRight, lowerRight, horizontal, vertical] = frame;
  PutCell(x1, y1, upperLeft, attr);
  PutCell(x2, y1, upperRight, attr);
  PutCell(x1, y2, lowerLeft, attr);
  PutCell(x2, y2, lowerRight, attr);
  for (int column = x1 + 1; column < x2; ++column) {
    PutCell(column, y1, horizontal, attr);
    PutCell(column, y2, horizontal, attr);
  }
  for (int row = y1 + 1; row < y2; ++row) {
    PutCell(x1, row, vertical, attr);
    PutCell(x2, row, vertical, attr);
  }
}

// The header centred between the corners of a frame line (cut to fit between them); when the
// room left over is odd, the extra column goes to the right.
void ScreenKit::DrawHeader(int x1, int x2, int row, std::string_view header, uint8_t attr) {
  const int room = x2 - x1 - 1;
  if (header.empty() || room <= 0) {
    return;
  }
  if (static_cast<int>(header.size()) > room) {
    header = header.substr(0, static_cast<size_t>(room));
  }
  PutText(x1 + 1 + (room - static_cast<int>(header.size())) / 2, row, header, attr);
}

std::vector<Cell> ScreenKit::SaveCells(const CellList& cells) const {
  std::vector<Cell> saved;
  saved.reserve(cells.size());
  for (auto [column, row] : cells) {
    saved.push_back(buffer_.At(column, row));
  }
  return saved;
}

void ScreenKit::RestoreCells(const CellList& cells, const std::vector<Cell>& saved) {
  for (size_t i = 0; i < cells.size() && i < saved.size(); ++i) {
    buffer_.At(cells[i].first, cells[i].second) = saved[i];
  }
}
