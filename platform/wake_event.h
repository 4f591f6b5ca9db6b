// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <thread>
#include <utility>

// An eventfd that one thread waits on and any thread signals: the way a tick or a closing owner
// wakes an I/O thread without a lock. Wakes before the wait are not lost; several count as one.
class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // False when the eventfd could not be created (descriptors exhausted): nothing can be woken.
  bool Valid() const { return fd_ >= 0; }
  void Wake();
  // For poll() beside other descriptors; Drain() once it is readable.
  int Fd() const { return fd_; }
  void Drain();
  // Waits until woken or timeoutMs pass (-1: no limit), and takes the wake. True when woken.
  // Without the eventfd it waits 10 ms at most, so that a loop that looks at a stop ends.
  bool Wait(int timeoutMs);

 private:
  int fd_;
};

// A thread that waits on a WakeEvent and ends when told to stop: Stop() raises Stopping(), wakes
// the thread and joins it. The body looks at Stopping() after each wait.
class WakeableThread {
 public:
  explicit WakeableThread(WakeEvent& wake) : wake_(wake) {}
  ~WakeableThread() { Stop(); }
  WakeableThread(const WakeableThread&) = delete;
  WakeableThread& operator=(const WakeableThread&) = delete;

  template <typename Body>
  void Start(Body body) {
    thread_ = std::thread(std::move(body));
  }
  // Idempotent; not to be called from the thread itself.
  void Stop();
  bool Stopping() const { return stopping_.load(std::memory_order_acquire); }

 private:
  WakeEvent& wake_;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};
