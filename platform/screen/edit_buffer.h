// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/screen/bios_keys.h"

// What an edit field holds while the operator edits it: the text (at most Capacity characters),
// the cursor in it and the insert or overwrite mode, with the editing keys. It knows nothing of
// the screen; the line editor draws it after every key.
//
// Keys: characters (inserted, or over the one at the cursor), Left, Right, Home, End,
// Ctrl-Left, Ctrl-Right, Backspace, Delete, Insert (insert or overwrite), Ctrl-Y (clear),
// Ctrl-End (delete to the end). Enter accepts; Esc and Ctrl-Break cancel. Other keys do nothing.
class EditBuffer {
 public:
  enum class Outcome { Editing, Accepted, Cancelled };

  // The text is cut to the capacity; the cursor starts after it, in insert mode.
  EditBuffer(std::string_view text, size_t capacity);

  Outcome Key(KeyWord key);

  const std::string& Text() const { return text_; }
  size_t Position() const { return position_; }
  bool Inserting() const { return insert_; }

 private:
  void Type(char character);
  void ExtendedKey(uint8_t scan);

  size_t capacity_;
  std::string text_;
  size_t position_;
  bool insert_ = true;
};
