// SPDX-License-Identifier: GPL-3.0-or-later
// The line editor: a prompt with an edit field after it, the number reader and the yes/no reader.
#include <cctype>
#include <optional>

#include "platform/screen/edit_buffer.h"
#include "platform/screen/kit_records.h"

namespace {

constexpr std::string_view InvalidNumber = "Invalid number. Press any key...";

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// An optional sign, then decimal digits, or "$" and hexadecimal digits in either case. Blanks
// around the number are allowed; anything else is not a number.
std::optional<long> ParseInteger(const std::string& field) {
  const std::string text = Trim(field);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i++] == '-';
  }
  const bool hex = i < text.size() && text[i] == '$';
  i += hex ? 1 : 0;
  if (i == text.size()) {
    return std::nullopt;
  }
  long value = 0;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const int digit = std::isdigit(c)           ? c - '0'
                      : hex && std::isxdigit(c) ? std::toupper(c) - 'A' + 10
                                                : -1;
    if (digit < 0 || value > 0xFFFFFF) {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + digit;
  }
  return negative ? -value : value;
}

}  // namespace

void ScreenKit::EditPosition(int row, int column, int& screenColumn, int& screenRow) const {
  screenColumn = editWindowRelative_ ? window_.X1 + column - 1 : column;
  screenRow = editWindowRelative_ ? window_.Y1 + row - 1 : row;
}

// Edits text in the field after the prompt. True for Enter; false for Esc or Ctrl-Break, with the
// text as it came in.
bool ScreenKit::EditField(int screenColumn, int screenRow, std::string_view prompt, int maxLen,
                          uint8_t promptAttr, uint8_t fieldAttr, uint8_t controlAttr,
                          std::string& text) {
  EditBuffer field(text, static_cast<size_t>(std::max(maxLen, 0)));
  const CursorShape shape = cursorShape_;
  const int fieldColumn = screenColumn + static_cast<int>(prompt.size());
  PutText(screenColumn, screenRow, prompt, promptAttr);
  for (;;) {
    DrawField(field, fieldColumn, screenRow, maxLen, fieldAttr, controlAttr);
    const EditBuffer::Outcome outcome = field.Key(ReadKeyWord());
    if (outcome != EditBuffer::Outcome::Editing) {
      cursorShape_ = shape;
      if (outcome == EditBuffer::Outcome::Cancelled) {
        return false;
      }
      text = field.Text();
      return true;
    }
  }
}

// The field's maxLen + 1 columns and the cursor in it, a normal cursor for insert and a block
// for overwrite.
void ScreenKit::DrawField(const EditBuffer& field, int fieldColumn, int row, int maxLen,
                          uint8_t fieldAttr, uint8_t controlAttr) {
  const std::string& text = field.Text();
  for (int i = 0; i <= maxLen; ++i) {
    const auto index = static_cast<size_t>(i);
    uint8_t character = index < text.size() ? static_cast<uint8_t>(text[index]) : ' ';
    uint8_t attr = fieldAttr;
    if (character < 0x20) {  // control characters show as their letter
      character = static_cast<uint8_t>(character + 0x40);
      attr = controlAttr;
    }
    PutCell(fieldColumn + i, row, character, attr);
  }
  cursorColumn_ = std::min(fieldColumn + static_cast<int>(field.Position()), ScreenColumns);
  cursorRow_ = row;
  cursorShape_ = field.Inserting() ? CursorShape::Normal : CursorShape::Block;
}

void ScreenKit::EditText(std::string_view prompt, int row, int column, int maxLen,
                         uint8_t promptAttr, uint8_t fieldAttr, uint8_t controlAttr, bool& escaped,
                         std::string& text) {
  int screenColumn, screenRow;
  EditPosition(row, column, screenColumn, screenRow);
  std::string edited = text;
  escaped = !EditField(screenColumn, screenRow, prompt, maxLen, promptAttr, fieldAttr, controlAttr,
                       edited);
  if (!escaped) {
    text = Trim(edited);
  }
}

void ScreenKit::EditInteger(std::string_view prompt, int row, int column, int maxLen,
                            uint8_t promptAttr, uint8_t fieldAttr, int16_t low, int16_t high,
                            bool& escaped, int16_t& value) {
  int screenColumn, screenRow;
  EditPosition(row, column, screenColumn, screenRow);
  std::string field = std::to_string(value);
  for (;;) {
    if (!EditField(screenColumn, screenRow, prompt, maxLen, promptAttr, fieldAttr, fieldAttr,
                   field)) {
      escaped = true;
      return;
    }
    const std::optional<long> number = ParseInteger(field);
    if (number && *number >= low && *number <= high) {
      escaped = false;
      value = static_cast<int16_t>(*number);
      return;
    }
    // The message covers the prompt line; any key (Esc and Ctrl-Break too) goes back to editing.
    // What it covered comes back first, so a message longer than prompt and field leaves no tail.
    std::string message(InvalidNumber);
    message.resize(std::max(message.size(), prompt.size() + static_cast<size_t>(maxLen) + 1), ' ');
    const int lastColumn =
        std::min(screenColumn + static_cast<int>(message.size()) - 1, ScreenColumns);
    const CellList covered =
        VideoBuffer::Inside(1, screenRow)
            ? RectangleCells(std::max(screenColumn, 1), screenRow, lastColumn, screenRow)
            : CellList{};
    const std::vector<Cell> saved = SaveCells(covered);
    PutText(screenColumn, screenRow, message, fieldAttr);
    const CursorShape shape = cursorShape_;
    CursorHide();
    ReadKeyWord();
    cursorShape_ = shape;
    RestoreCells(covered, saved);
  }
}

bool ScreenKit::EditYesNo(std::string_view prompt, int row, int column, uint8_t attr,
                          char defaultAnswer) {
  int screenColumn, screenRow;
  EditPosition(row, column, screenColumn, screenRow);
  const char answer = static_cast<char>(std::toupper(static_cast<unsigned char>(defaultAnswer)));
  std::string line(prompt);
  line += " [";
  line += answer;
  line += "] ";
  PutText(screenColumn, screenRow, line, attr);
  cursorColumn_ = std::min(screenColumn + static_cast<int>(line.size()), ScreenColumns);
  cursorRow_ = screenRow;
  for (;;) {
    const KeyWord key = ReadKeyWord();
    if (key == KeyCtrlBreak) {
      RememberBreak();  // not a field: the Ctrl-Break is kept for later
      continue;
    }
    switch (KeyChar(key)) {
      case 'y':
      case 'Y':
        return true;
      case 'n':
      case 'N':
        return false;
      case CharEnter:
        return answer == 'Y';
      default:
        break;
    }
  }
}
