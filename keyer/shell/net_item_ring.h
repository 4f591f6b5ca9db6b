// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The queue's bytes: a ring that only the front's writer fills (under the interrupt lock) and the
// tick reads. Positions count every byte ever queued; the reader's position (the head) lives with
// the tick's record, so the ring keeps only the tail.

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr size_t NetQueueCapacity = 65536;  // item bytes queued and not yet taken up

class NetItemRing {
 public:
  uint8_t At(uint64_t position) const { return items_[position % NetQueueCapacity]; }
  // The number of the reply item at `position` (4 bytes after its code, low byte first).
  uint32_t ReplyAt(uint64_t position) const;
  uint64_t Tail() const { return tail_; }
  size_t Unsent(uint64_t head) const { return static_cast<size_t>(tail_ - head); }
  size_t Free(uint64_t head) const { return NetQueueCapacity - Unsent(head); }
  // Appends the items whole, or nothing when they do not fit (false).
  bool Push(std::string_view items, uint64_t head);
  // Takes back what was pushed from `position` on, when none of it has been read (false).
  bool Truncate(uint64_t position, uint64_t head);

 private:
  uint8_t items_[NetQueueCapacity] = {};
  uint64_t tail_ = 0;
};
