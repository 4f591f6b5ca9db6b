// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

// A fixed single-producer, single-consumer queue: the tick thread hands events to an I/O thread
// without locks, allocation or system calls. The producer side may move between threads as
// long as a lock orders the producers (the machine's interrupt lock does).
template <typename T, size_t Capacity>
class EventRing {
  static_assert((Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

 public:
  // False when full; the event is then dropped.
  bool Push(const T& item) {
    size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) == Capacity) {
      return false;
    }
    items_[head & (Capacity - 1)] = item;
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  bool Pop(T* item) {
    size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) {
      return false;
    }
    *item = items_[tail & (Capacity - 1)];
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

 private:
  std::array<T, Capacity> items_{};
  std::atomic<size_t> head_ = 0;
  std::atomic<size_t> tail_ = 0;
};
