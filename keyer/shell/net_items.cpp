// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/net_items.h"

// Encodes texts, reply numbers and speeds as the queue's byte items, where a typed "+" becomes a
// speed change and only "*" yields the "+" character that is keyed as AR.
std::string NetTextItems(std::string_view text) {
  std::string items;
  for (const char raw : text) {
    char character = raw;
    if (character >= 'a' && character <= 'z') {
      character = static_cast<char>(character - 'a' + 'A');
    }
    if ((character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9') ||
        character == '.' || character == '/' || character == '?' || character == ' ') {
      items.push_back(character);
    } else if (character == '*') {
      items.push_back('+');  // AR: the table's "+"
    } else if (character == '+') {
      items.push_back(static_cast<char>(NetSpeedUp));
    } else if (character == '-') {
      items.push_back(static_cast<char>(NetSpeedDown));
    } else if (character == '~') {
      items.push_back(static_cast<char>(NetHalfGap));
    }
  }
  return items;
}

std::string NetReplyItem(uint32_t reply, bool afterMark) {
  std::string item(1, static_cast<char>(afterMark ? NetReplyAfterMark : NetReplyHere));
  // The order must match NetItemRing::ReplyAt: 0x01020304 is queued as 04 03 02 01.
  for (int byte = 0; byte < 4; ++byte) {
    item.push_back(static_cast<char>((reply >> (8 * byte)) & 0xFF));
  }
  return item;
}

std::string NetSpeedItem(int wpm) {
  // The wpm must fit one byte; ParseNetRequest lets through 4 to 60.
  return {static_cast<char>(NetSetWpm), static_cast<char>(wpm)};
}
