#pragma once

#include <pthread.h>

#include <atomic>

// The emulated processor's interrupt flag: one recursive, priority-inheriting mutex. Holding it
// is "interrupts disabled"; a hardware interrupt handler runs holding it. Priority inheritance
// lets a low-priority holder (the command handler) finish quickly when the real-time tick waits.
class InterruptLock {
 public:
  InterruptLock();
  ~InterruptLock();
  InterruptLock(const InterruptLock&) = delete;
  InterruptLock& operator=(const InterruptLock&) = delete;

  void lock();
  // An unlock by a thread that does not hold it is ignored, as STI is with interrupts enabled.
  void unlock();
  bool HeldByCaller() const;
  // How many times the holding thread has taken it; valid only while holding it.
  int Depth() const { return depth_; }

 private:
  pthread_mutex_t mutex_;
  std::atomic<int> depth_ = 0;
  std::atomic<const void*> owner_{nullptr};  // the holder's ThreadMark
};
