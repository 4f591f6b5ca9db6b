// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/edit_buffer.h"

namespace {

constexpr uint8_t CtrlY = 0x19;  // clears the field

bool IsWordChar(char c) {
  return c != ' ';
}

}  // namespace

// The members are initialised in the order the class declares them, so text_ is already cut when
// position_ takes its size. From here on position_ stays within 0..text_.size(), which the erase
// and insert calls below rely on.
EditBuffer::EditBuffer(std::string_view text, size_t capacity)
    : capacity_(capacity), text_(text.substr(0, capacity)), position_(text_.size()) {}

EditBuffer::Outcome EditBuffer::Key(KeyWord key) {
  const uint8_t character = KeyChar(key);
  // KeyCtrlBreak is the word 0000h, so its character is 0 as well. It has to be caught before the
  // extended keys, which are told by that same 0.
  if (key == KeyCtrlBreak || character == CharEsc) {
    return Outcome::Cancelled;
  }
  if (character == CharEnter) {
    return Outcome::Accepted;
  }
  if (character >= 0x20) {
    Type(static_cast<char>(character));
  } else if (character == CharBackspace) {
    if (position_ > 0) {
      text_.erase(--position_, 1);
    }
  } else if (character == CtrlY) {
    text_.clear();
    position_ = 0;
  } else if (character == 0) {
    ExtendedKey(KeyScan(key));
  }
  return Outcome::Editing;
}

// Insert mode drops the character once the text is full, while overwriting still works there. With
// capacity 3, "abc" and the cursor at 1, 'X' changes nothing in insert mode but gives "aXc" and
// cursor 2 in overwrite mode. Overwriting at the end appends while there is room.
void EditBuffer::Type(char character) {
  if (insert_ && text_.size() < capacity_) {
    text_.insert(position_++, 1, character);
  } else if (!insert_ && position_ < text_.size()) {
    text_[position_++] = character;
  } else if (!insert_ && text_.size() < capacity_) {
    text_ += character;
    ++position_;
  }
}

void EditBuffer::ExtendedKey(uint8_t scan) {
  switch (scan) {
    case Scan::Left:
      position_ -= position_ > 0 ? 1 : 0;
      break;
    case Scan::Right:
      position_ += position_ < text_.size() ? 1 : 0;
      break;
    case Scan::Home:
      position_ = 0;
      break;
    case Scan::End:
      position_ = text_.size();
      break;
    case Scan::Delete:
      if (position_ < text_.size()) {
        text_.erase(position_, 1);
      }
      break;
    case Scan::CtrlEnd:
      // With the cursor at the end this removes nothing, as erase accepts a position equal to the
      // size.
      text_.erase(position_);
      break;
    case Scan::Insert:
      insert_ = !insert_;
      break;
    // In "ab cd" the cursor goes from 5 to 3, then over the blank to 0.
    case Scan::CtrlLeft:  // to the start of this or the previous word
      while (position_ > 0 && !IsWordChar(text_[position_ - 1])) --position_;
      while (position_ > 0 && IsWordChar(text_[position_ - 1])) --position_;
      break;
    case Scan::CtrlRight:  // to the start of the next word
      while (position_ < text_.size() && IsWordChar(text_[position_])) ++position_;
      while (position_ < text_.size() && !IsWordChar(text_[position_])) ++position_;
      break;
    default:
      break;
  }
}
