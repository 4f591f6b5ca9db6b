// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <time.h>

#include <cstdint>

#include "platform/event_ring.h"
#include "platform/sound/side_tone.h"
#include "platform/wake_event.h"

// Hands the speaker's changes from the tick thread to a backend's own thread: no lock, no
// allocation; one wake of the consumer.
class ToneQueue {
 public:
  struct Entry {
    ToneChange Change;
    int64_t ArrivalNs;  // CLOCK_MONOTONIC when the change was made
  };

  void Push(const ToneChange& change) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    ring_.Push({change, static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec});
    Wake();
  }
  bool Pop(Entry* entry) { return ring_.Pop(entry); }

  // The consumer waits on it; a WakeableThread stops through it.
  WakeEvent& Wakes() { return wake_; }
  void Wake() { wake_.Wake(); }
  void Drain() { wake_.Drain(); }

 private:
  WakeEvent wake_;
  EventRing<Entry, 4096> ring_;
};
