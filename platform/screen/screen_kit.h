// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/screen/bios_keys.h"
#include "platform/screen/screen_device.h"
#include "platform/screen/video_buffer.h"

// The screen kit: console device, pop-up windows, pull-down menus, line editor and BIOS keyboard,
// all drawing into one 80 x 25 video buffer that a ScreenDevice shows. A program makes one kit on
// the terminal presenter; a test makes a fresh one on a ScriptKeyboard and reads the buffer.
// Screen coordinates count from 1 (column, row); attributes are PC text attribute bytes.

// A text window in screen coordinates (both corners inside it).
struct TextWindowRect {
  int X1 = 1, Y1 = 1, X2 = ScreenColumns, Y2 = ScreenRows;
  bool operator==(const TextWindowRect&) const = default;
};

// Frame characters (code page 437) in this order: upper-left, lower-left, upper-right,
// lower-right, horizontal, vertical.
using FrameChars = std::array<uint8_t, 6>;
constexpr FrameChars DoubleFrame = {0xC9, 0xC8, 0xBB, 0xBC, 0xCD, 0xBA};
constexpr FrameChars SingleFrame = {0xDA, 0xC0, 0xBF, 0xD9, 0xC4, 0xB3};

enum class WindowFrame { Off, On };
enum class WindowClear { Keep, Clear };       // clear the inside when shown
enum class WindowContents { Discard, Keep };  // keep what was drawn inside for the next show
constexpr uint8_t ShadowAttribute = 0x07;

struct Window;  // a pop-up window made by WindowCreate, owned by the kit until WindowFree
struct Menu;    // a menu made by MenuCreate, owned by the kit
struct MenuLevel;
struct ShownWindow;
class EditBuffer;

using ItemKey = uint32_t;
enum class MenuOrientation { Vertical, Horizontal };
// Frame, header, body (item text and window fill), selected item, hot-key letter, help line,
// disabled item, shadow.
using MenuColours = std::array<uint8_t, 8>;
enum class MenuStatusCode {
  Ok,
  OutOfMemory,  // the menu, a level, an item or a saved screen area did not fit in the heap
  Invalid,      // no menu, a level without items, or a level that does not fit on the screen
};

class ScreenKit {
 public:
  explicit ScreenKit(ScreenDevice& device);
  ~ScreenKit();
  ScreenKit(const ScreenKit&) = delete;
  ScreenKit& operator=(const ScreenKit&) = delete;

  // ---- Console device -------------------------------------------------------------------------
  // Writes at the cursor in the TextAttribute inside the TextWindow, wrapping at its right edge
  // and scrolling it at its bottom. CR goes to the window's first column, LF one row down, BEL
  // sounds the bell, BS moves one column left. A Ctrl-Break remembered earlier is acted on first.
  void ConsoleWrite(std::string_view text);
  void ConsoleWriteLine(std::string_view text);  // text, then CR LF
  // Writes like ConsoleWrite but leaves a remembered Ctrl-Break waiting: for text another program
  // writes on this screen (the keyer's answers), whose own break checking is off.
  void ConsoleWriteUnchecked(std::string_view text) { WriteText(text); }
  uint8_t TextAttribute() const { return textAttribute_; }
  void SetTextAttribute(uint8_t attribute) { textAttribute_ = attribute; }
  void HighVideo() { textAttribute_ |= AttrIntensity; }
  void LowVideo() { textAttribute_ &= static_cast<uint8_t>(~(AttrIntensity | AttrBlink)); }
  // Makes the rectangle the TextWindow and puts the cursor in its upper-left corner; a rectangle
  // that is not inside the screen is ignored.
  void TextWindow(int x1, int y1, int x2, int y2);
  TextWindowRect CurrentTextWindow() const { return window_; }
  // Makes a saved TextWindow current again without moving the cursor.
  void RestoreTextWindow(const TextWindowRect& saved);
  void ClearTextWindow();           // blanks in the TextAttribute, cursor to window 1, 1
  void GotoWindowXY(int x, int y);  // window coordinates; ignored outside the window
  int WhereX() const;               // window coordinates of the cursor
  int WhereY() const;
  void CursorHide() { cursorShape_ = CursorShape::Hidden; }
  void CursorNormal() { cursorShape_ = CursorShape::Normal; }
  void CursorBlock() { cursorShape_ = CursorShape::Block; }
  CursorShape CurrentCursorShape() const { return cursorShape_; }
  void SetCursorShape(CursorShape shape) { cursorShape_ = shape; }
  // Screen coordinates of the cursor.
  int CursorColumn() const { return cursorColumn_; }
  int CursorRow() const { return cursorRow_; }

  // ---- Keyboard and Ctrl-Break ----------------------------------------------------------------
  // Waits for a key and returns its character; for an extended key 0, and the scan code at the
  // next call. A Ctrl-Break (remembered, or read here) ends the program: see OnCtrlBreak.
  uint8_t KeyReadChar();
  bool KeyPressed();  // a character (or the second half of an extended key) is waiting
  bool BreakPending() const;
  // What ending the program after Ctrl-Break does, once the keyboard buffer is emptied and "^C"
  // and a line end are written: by default the device gives the terminal back and the program
  // ends with exit code 255. Tests put a handler here that throws.
  void OnCtrlBreak(std::function<void()> handler) { breakHandler_ = std::move(handler); }

  // ---- Windows --------------------------------------------------------------------------------
  // Corners in screen coordinates. Null when the corners do not make a window on the screen, or
  // the heap cannot hold the window record and the buffers for what it and its shadow cover.
  Window* WindowCreate(int x1, int y1, int x2, int y2, WindowFrame frame, WindowClear clear,
                       WindowContents contents, uint8_t windowAttr, uint8_t frameAttr,
                       uint8_t headerAttr, std::string_view header);
  // Saves what the window and its shadow cover and draws them; the inside becomes the TextWindow
  // and the window attribute the TextAttribute. False (and nothing drawn) when the window is null
  // or already shown, or the heap cannot hold the record of the shown window.
  bool WindowShow(Window* window);
  // Takes the top shown window off the screen: every covered cell, the TextWindow, the
  // TextAttribute, the cursor position and shape come back. Null when no window is shown.
  Window* WindowEraseTop();
  // Releases a window (a shown window is taken off the screen first). False when the window is
  // shown but not on top, which would put back the wrong cells.
  bool WindowFree(Window* window);
  // Windows made from now on get a shadow: attribute 07h on the row below the window from its
  // third column to two columns past its right edge, and on the two columns right of it from its
  // second row down, characters kept; drawn only where it fits on the screen.
  void WindowShadowOn() { shadow_ = true; }
  void WindowShadowOff() { shadow_ = false; }
  void WindowFrameChars(const FrameChars& frame) { frameChars_ = frame; }

  // ---- Menus ----------------------------------------------------------------------------------
  // Building works on the menu made last. After an OutOfMemory the kit builds and draws no more.
  Menu* MenuCreate();
  // Opens a level under the item added last to the level being built (the first becomes the
  // root); it becomes the level being built.
  void MenuOpenLevel(int left, int top, int helpRow, MenuOrientation orientation,
                     const FrameChars& frame, const MenuColours& colours, std::string_view header);
  void MenuLevelWidth(int width);    // right column = left + width - 1
  void MenuLevelHeight(int height);  // bottom row = top + height - 1
  // Display position: in a vertical level the row below the top frame line (1 = first), in a
  // horizontal one the column offset from the left column. Hot-key position: index in the name
  // from 1.
  void MenuAddItem(std::string_view name, int displayPos, int hotKeyPos, ItemKey key,
                   std::string_view help);
  void MenuCloseLevel();
  void MenuReset(Menu* menu);  // the first item of every level is highlighted
  // Shows the menu if it is not on the screen, lets the operator choose and returns the chosen
  // key. When MenuStatus() is not Ok it reads no key and returns 0: the caller must check it.
  ItemKey MenuRun(Menu* menu);
  void MenuErase(Menu* menu);  // every open level off the screen; highlights stay
  MenuStatusCode MenuStatus() const { return menuStatus_; }

  // ---- Line editor ----------------------------------------------------------------------------
  // Row and column of the prompt are window coordinates when on, screen coordinates when off.
  void EditWindowRelative(bool on) { editWindowRelative_ = on; }
  // The prompt in promptAttr, then a field of maxLen + 1 columns in fieldAttr holding text.
  // Enter accepts (text trimmed of leading and trailing blanks); Esc or Ctrl-Break cancels,
  // puts the starting text back and sets escaped. Keys: characters, Left, Right, Home, End,
  // Ctrl-Left, Ctrl-Right, Backspace, Delete, Insert (insert or overwrite), Ctrl-Y (clear),
  // Ctrl-End (delete to the end).
  void EditText(std::string_view prompt, int row, int column, int maxLen, uint8_t promptAttr,
                uint8_t fieldAttr, uint8_t controlAttr, bool& escaped, std::string& text);
  // The same field starting with the decimal form of value; on Enter it must hold a number in
  // low..high (sign, decimal digits, or "$" and hex digits), else "Invalid number. Press any
  // key..." is shown over the prompt line until a key, and the refused text is edited again.
  // Esc or Ctrl-Break sets escaped and leaves value as it was.
  void EditInteger(std::string_view prompt, int row, int column, int maxLen, uint8_t promptAttr,
                   uint8_t fieldAttr, int16_t low, int16_t high, bool& escaped, int16_t& value);
  // The prompt, a blank, "[Y]" or "[N]" and a blank; waits for y, Y, n, N or Enter (the default)
  // and echoes nothing. True for yes.
  bool EditYesNo(std::string_view prompt, int row, int column, uint8_t attr, char defaultAnswer);

  // ---- The kit's heap -------------------------------------------------------------------------
  // Windows, menus and saved screen areas take room from a heap of limited size, unlimited by
  // default; tests set a limit to see what happens when it runs out.
  size_t HeapUsed() const { return heapUsed_; }
  void SetHeapLimit(size_t bytes) { heapLimit_ = bytes; }

  // ---- Screen ---------------------------------------------------------------------------------
  const VideoBuffer& Screen() const { return buffer_; }
  // Shows the buffer on the device now (the kit does so itself before it waits for a key).
  void Refresh();

 private:
  // Console device (console_device.cpp)
  void WriteText(std::string_view text);  // without the Ctrl-Break check
  void PutChar(uint8_t character);
  void NewLine();
  // Keyboard (keyboard.cpp): shows the screen and waits for a key word (KeyCtrlBreak for
  // Ctrl-Break).
  KeyWord ReadKeyWord();
  // Ctrl-Break (ctrl_break.cpp): keeps one for the next write or key read, or acts on it now.
  void RememberBreak();
  void ActOnBreak();
  // Heap and drawing shared by windows, menus and the editor (kit_drawing.cpp); cells off the
  // screen are skipped.
  bool HeapTake(size_t bytes);
  void HeapGive(size_t bytes);
  void PutCell(int column, int row, uint8_t character, uint8_t attr);
  void PutText(int column, int row, std::string_view text, uint8_t attr);
  void SetAttr(int column, int row, uint8_t attr);
  void DrawFrame(int x1, int y1, int x2, int y2, const FrameChars& frame, uint8_t attr);
  void DrawHeader(int x1, int x2, int row, std::string_view header, uint8_t attr);
  std::vector<Cell> SaveCells(const std::vector<std::pair<int, int>>& cells) const;
  void RestoreCells(const std::vector<std::pair<int, int>>& cells, const std::vector<Cell>& saved);
  // Editor
  void EditPosition(int row, int column, int& screenColumn, int& screenRow) const;
  bool EditField(int screenColumn, int screenRow, std::string_view prompt, int maxLen,
                 uint8_t promptAttr, uint8_t fieldAttr, uint8_t controlAttr, std::string& text);
  void DrawField(const EditBuffer& field, int fieldColumn, int row, int maxLen, uint8_t fieldAttr,
                 uint8_t controlAttr);
  // Menus
  bool MenuOpen(Menu& menu, MenuLevel& level);
  void MenuClose(Menu& menu);
  void MenuDrawLevel(const MenuLevel& level);
  void MenuDrawHelp(const MenuLevel& level);
  bool MenuSetStatus(MenuStatusCode status);  // always false, for early returns
  bool MenuSaveHelpRows(Menu& menu);
  bool MenuKey(Menu& menu, KeyWord key, ItemKey& chosen);
  bool MenuChoose(Menu& menu, MenuLevel& level, ItemKey& chosen);
  void MenuHighlight(MenuLevel& level, size_t item);
  bool MenuHotKey(Menu& menu, MenuLevel& level, uint8_t character, ItemKey& chosen);
  void MenuCursorKey(Menu& menu, MenuLevel& level, uint8_t scan);

  ScreenDevice& device_;
  VideoBuffer buffer_;
  TextWindowRect window_;
  uint8_t textAttribute_ = 0x07;
  int cursorColumn_ = 1, cursorRow_ = 1;
  CursorShape cursorShape_ = CursorShape::Normal;

  bool breakPending_ = false;
  int pendingScan_ = -1;  // second half of an extended key, or -1
  std::function<void()> breakHandler_;

  bool shadow_ = false;
  FrameChars frameChars_ = SingleFrame;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::unique_ptr<ShownWindow>> shown_;

  std::vector<std::unique_ptr<Menu>> menus_;
  Menu* building_ = nullptr;
  MenuStatusCode menuStatus_ = MenuStatusCode::Ok;

  bool editWindowRelative_ = false;

  size_t heapUsed_ = 0;
  size_t heapLimit_ = SIZE_MAX;
};
