// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

#include "platform/screen/bios_keys.h"
#include "platform/screen/video_buffer.h"

enum class CursorShape { Normal, Block, Hidden };

// Where the screen kit shows its video buffer and takes its keys from: the terminal presenter in
// the programs, a script keyboard in tests.
class ScreenDevice {
 public:
  virtual ~ScreenDevice() = default;

  // Brings the visible screen up to date with the buffer and the cursor (column, row from 1).
  virtual void Show(const VideoBuffer& buffer, int cursorColumn, int cursorRow,
                    CursorShape shape) = 0;
  // Waits for the next key and returns its BIOS word (KeyCtrlBreak for Ctrl-Break).
  virtual KeyWord ReadKey() = 0;
  // True when a key (or a Ctrl-Break) is waiting.
  virtual bool KeyWaiting() = 0;
  // True when a Ctrl-Break has been pressed and not yet read: takes in what has been typed, without
  // waiting, and looks for the Ctrl-Break among it.
  virtual bool BreakWaiting() = 0;
  // Throws away the keys typed ahead.
  virtual void FlushKeys() = 0;
  // Console text written before the device has taken over the screen (code page 437 bytes), so
  // that messages of a program that never draws reach the user as ordinary lines.
  virtual void LineOutput(std::string_view text) { (void)text; }
  virtual void Beep() {}
  // True while the device has the screen taken over (after its first Show or key read).
  virtual bool TakenOver() const { return false; }
  // Gives the terminal back (the program is about to end).
  virtual void Close() {}
};
