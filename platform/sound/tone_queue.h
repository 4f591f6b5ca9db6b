#pragma once

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/pc/event_ring.h"
#include "platform/sound/side_tone.h"

// Hands the speaker's changes from the tick thread to a backend's own thread: no lock, no
// allocation; one eventfd write to wake the consumer.
class ToneQueue {
 public:
  struct Entry {
    ToneChange change;
    int64_t arrivalNs;  // CLOCK_MONOTONIC when the change was made
  };

  ToneQueue() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ToneQueue() { close(wake_); }

  void Push(const ToneChange& change) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    ring_.Push({change, static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec});
    Wake();
  }
  bool Pop(Entry* entry) { return ring_.Pop(entry); }

  void Wake() {
    uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
      // the counter cannot overflow in practice
    }
  }
  // For poll(); Drain() after it is readable.
  int Fd() const { return wake_; }
  void Drain() {
    uint64_t count;
    if (read(wake_, &count, sizeof count) < 0) {
      // nothing was pending
    }
  }

 private:
  int wake_;
  EventRing<Entry, 4096> ring_;
};
