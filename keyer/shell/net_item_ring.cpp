// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/net_item_ring.h"

// Stores queue bytes at ever-growing positions, folding them onto the array by remainder, so
// position 65536 reuses slot 0 and the reader's head guards the unread bytes.
uint32_t NetItemRing::ReplyAt(uint64_t position) const {
  uint32_t reply = 0;
  for (int byte = 0; byte < 4; ++byte) {
    reply |= static_cast<uint32_t>(At(position + 1 + static_cast<uint64_t>(byte))) << (8 * byte);
  }
  return reply;
}

bool NetItemRing::Push(std::string_view items, uint64_t head) {
  if (items.size() > Free(head)) {
    return false;
  }
  for (const char item : items) {
    items_[tail_++ % NetQueueCapacity] = static_cast<uint8_t>(item);
  }
  return true;
}

bool NetItemRing::Truncate(uint64_t position, uint64_t head) {
  // Truncating to the tail itself succeeds and changes nothing.
  if (position < head || position > tail_) {
    return false;
  }
  tail_ = position;
  return true;
}
