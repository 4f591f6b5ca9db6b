// SPDX-License-Identifier: GPL-3.0-or-later
// What every unit of the kit draws with: cells, texts, frames and headers straight into the
// buffer (cells off the screen are skipped), saving and restoring what a window covers, and the
// kit's heap.
#include "platform/screen/kit_records.h"

CellList RectangleCells(int x1, int y1, int x2, int y2) {
  CellList cells;
  for (int row = y1; row <= y2; ++row) {
    for (int column = x1; column <= x2; ++column) {
      cells.emplace_back(column, row);
    }
  }
  return cells;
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
