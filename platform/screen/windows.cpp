// SPDX-License-Identifier: GPL-3.0-or-later
// Pop-up windows with frame, header and shadow, which save and put back what they cover.
#include <algorithm>

#include "platform/screen/kit_records.h"

// Windows are created hidden, shown on a stack and erased from its top. Creating one lists the
// cells it will cover and charges the kit's heap. Showing it saves those cells with the text
// window, attribute and cursor in force, then draws it and makes its inside the current text
// window; erasing puts all of that back. The last shown must go first, because its saved cells may
// hold parts of the windows beneath it.
TextWindowRect Window::Inside() const {
  if (Frame == WindowFrame::On) {
    return {X1 + 1, Y1 + 1, X2 - 1, Y2 - 1};
  }
  return {X1, Y1, X2, Y2};
}

namespace {

// The shadow falls one row below and two columns right of the window: the row under it from its
// third column to two columns past its right edge, and the two columns right of it from its second
// row down. It is drawn only when all of it is on the screen.
CellList ShadowCells(int x1, int y1, int x2, int y2) {
  CellList cells;
  if (x2 + 2 > ScreenColumns || y2 >= ScreenRows) {
    return cells;
  }
  // A window from (10, 5) to (20, 8) gets columns 21 and 22 on rows 6 to 8, then columns 12 to 22
  // on row 9: 6 + 11 = 17 cells, none listed twice.
  for (int row = y1 + 1; row <= y2; ++row) {
    cells.emplace_back(x2 + 1, row);
    cells.emplace_back(x2 + 2, row);
  }
  for (int column = x1 + 2; column <= x2 + 2; ++column) {
    cells.emplace_back(column, y2 + 1);
  }
  return cells;
}

}  // namespace

Window* ScreenKit::WindowCreate(int x1, int y1, int x2, int y2, WindowFrame frame,
                                WindowClear clear, WindowContents contents, uint8_t windowAttr,
                                uint8_t frameAttr, uint8_t headerAttr, std::string_view header) {
  // Corners are inclusive, so a difference of 2 means three columns or rows: two for the frame and
  // one inside.
  const int minimum = frame == WindowFrame::On ? 2 : 0;  // a framed window has an inside
  if (x1 < 1 || y1 < 1 || x2 > ScreenColumns || y2 > ScreenRows || x2 - x1 < minimum ||
      y2 - y1 < minimum) {
    return nullptr;
  }
  auto window = std::make_unique<Window>(Window{.X1 = x1,
                                                .Y1 = y1,
                                                .X2 = x2,
                                                .Y2 = y2,
                                                .Frame = frame,
                                                .Clear = clear,
                                                .Contents = contents,
                                                .WindowAttr = windowAttr,
                                                .FrameAttr = frameAttr,
                                                .HeaderAttr = headerAttr,
                                                .Header = std::string(header),
                                                .Chars = frameChars_,
                                                .Covered = RectangleCells(x1, y1, x2, y2)});
  if (shadow_) {
    const CellList shadow = ShadowCells(x1, y1, x2, y2);
    // The shadow is the tail of Covered; WindowShow counts back by this number to find it.
    window->ShadowCells = shadow.size();
    window->Covered.insert(window->Covered.end(), shadow.begin(), shadow.end());
  }
  const TextWindowRect inside = window->Inside();
  const size_t insideCells =
      static_cast<size_t>((inside.X2 - inside.X1 + 1) * (inside.Y2 - inside.Y1 + 1));
  // Room for kept contents is charged now, so erasing takes no more heap. The total is stored so
  // that WindowFree gives back the same amount.
  window->HeapSize = KitHeap::WindowRecord + header.size() +
                     KitHeap::BytesPerCell * window->Covered.size() +
                     (contents == WindowContents::Keep ? KitHeap::BytesPerCell * insideCells : 0);
  if (!HeapTake(window->HeapSize)) {
    return nullptr;
  }
  // The list holds pointers, so the address returned stays valid when the list grows.
  windows_.push_back(std::move(window));
  return windows_.back().get();
}

bool ScreenKit::WindowShow(Window* window) {
  // The heap is asked last, so a null or already shown window is refused without taking anything.
  if (window == nullptr || window->Shown || !HeapTake(KitHeap::ShownRecord)) {
    return false;
  }
  shown_.push_back(std::make_unique<ShownWindow>(
      ShownWindow{window, window_, textAttribute_, cursorColumn_, cursorRow_, cursorShape_}));
  // This must come before any drawing, or erasing would put back the window's own cells.
  window->Saved = SaveCells(window->Covered);
  window->Shown = true;

  const TextWindowRect inside = window->Inside();
  if (window->Frame == WindowFrame::On) {
    DrawFrame(window->X1, window->Y1, window->X2, window->Y2, window->Chars, window->FrameAttr);
    DrawHeader(window->X1, window->X2, window->Y1, window->Header, window->HeaderAttr);
  }
  const CellList insideCells = RectangleCells(inside.X1, inside.Y1, inside.X2, inside.Y2);
  // Contents kept from an earlier showing win over clearing; with neither, the inside still shows
  // what was beneath.
  if (window->HasKept) {
    RestoreCells(insideCells, window->Kept);
  } else if (window->Clear == WindowClear::Clear) {
    for (auto [column, row] : insideCells) {
      buffer_.At(column, row) = {' ', window->WindowAttr};
    }
  }
  for (size_t i = window->Covered.size() - window->ShadowCells; i < window->Covered.size(); ++i) {
    SetAttr(window->Covered[i].first, window->Covered[i].second, ShadowAttribute);
  }
  window_ = inside;
  textAttribute_ = window->WindowAttr;
  cursorColumn_ = inside.X1;
  cursorRow_ = inside.Y1;
  return true;
}

Window* ScreenKit::WindowEraseTop() {
  if (shown_.empty()) {
    return nullptr;
  }
  // Copied, because pop_back destroys the record.
  const ShownWindow record = *shown_.back();
  shown_.pop_back();
  HeapGive(KitHeap::ShownRecord);
  Window* window = record.Shown;
  if (window->Contents == WindowContents::Keep) {
    const TextWindowRect inside = window->Inside();
    // Read before the covered cells are restored, which overwrites the inside.
    window->Kept = SaveCells(RectangleCells(inside.X1, inside.Y1, inside.X2, inside.Y2));
    window->HasKept = true;
  }
  RestoreCells(window->Covered, window->Saved);
  window->Saved.clear();
  window->Shown = false;
  window_ = record.TextWindow;
  textAttribute_ = record.TextAttribute;
  cursorColumn_ = record.CursorColumn;
  cursorRow_ = record.CursorRow;
  cursorShape_ = record.Shape;
  return window;
}

bool ScreenKit::WindowFree(Window* window) {
  const auto owned = std::find_if(windows_.begin(), windows_.end(),
                                  [window](const auto& w) { return w.get() == window; });
  if (window == nullptr || owned == windows_.end()) {
    return false;
  }
  if (window->Shown) {
    // A shown window can be freed only from the top of the stack; lower down it is refused and
    // stays as it was.
    if (shown_.back()->Shown != window) {
      return false;
    }
    WindowEraseTop();
  }
  // The size is read before erase destroys the window, after which the caller's pointer is dead.
  HeapGive(window->HeapSize);
  windows_.erase(owned);
  return true;
}
