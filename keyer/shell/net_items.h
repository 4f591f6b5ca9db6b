// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the fronts' queue holds: the items of texts, replies and speeds, and the keyer box's
// buffered commands (PTT, key down, wait, two letters merged).

#include <cstdint>
#include <string>
#include <string_view>

// Items of the queue. A character to key (A-Z, 0-9, ".", "/", "?", "+" for AR, and the space) is
// its own code; the changes inside a text are the codes below, a reply is followed by its number
// (4 bytes, low byte first) and a speed by its wpm.
enum NetItem : uint8_t {
  NetSpeedUp = 1,         // 2 wpm faster from here on
  NetSpeedDown = 2,       // 2 wpm slower from here on
  NetHalfGap = 3,         // extra key-up time before the next character: two element gaps
  NetReplyAfterMark = 4,  // reply when the last mark before it ends
  NetReplyHere = 5,       // reply when the keying reaches this point
  NetSetWpm = 6,          // the speed from here on
  NetPttHold = 7,         // and 1 or 0: PTT held from here on, or released
  NetKeyDown = 8,         // and seconds: key down that long once the text before it is keyed
  NetWait = 9,            // and seconds: key up that long from here, PTT as it is
  NetMerge = 10,          // and two characters keyed as one sign, with no pause between them
};

// The items of a text: letters in upper case, "*" as AR, "+", "-" and "~" as their changes, and
// nothing for characters the keyer cannot key.
std::string NetTextItems(std::string_view text);
// A reply: after the last mark of the text before it, or where it stands when that text has no
// mark.
std::string NetReplyItem(uint32_t reply, bool afterMark);
std::string NetSpeedItem(int wpm);

// A change or a reply: taken up at its point rather than keyed.
constexpr bool IsNetEvent(uint8_t item) {
  return item == NetSpeedUp || item == NetSpeedDown || item == NetSetWpm ||
         item == NetReplyAfterMark || item == NetReplyHere || item == NetPttHold || item == NetWait;
}
constexpr bool IsNetReply(uint8_t item) {
  return item == NetReplyAfterMark || item == NetReplyHere;
}
// Bytes an item takes in the queue with what follows it.
constexpr int NetItemSize(uint8_t item) {
  if (IsNetReply(item)) {
    return 5;
  }
  if (item == NetMerge) {
    return 3;
  }
  return item == NetSetWpm || item == NetPttHold || item == NetKeyDown || item == NetWait ? 2 : 1;
}
