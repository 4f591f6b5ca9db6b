// SPDX-License-Identifier: GPL-3.0-or-later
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

  void lock() {
    if (HeldByCaller()) {
      LockNested();  // the mutex is held already, by this thread
      return;
    }
    LockMutex();
  }
  // An unlock by a thread that does not hold it is ignored, as STI is with interrupts enabled.
  void unlock() {
    if (!HeldByCaller()) {
      return;
    }
    if (Depth() == 1) {
      UnlockMutex();
      return;
    }
    UnlockNested();
  }
  // For a caller that knows it holds the lock already.
  void LockNested() { SetDepth(Depth() + 1); }
  void UnlockNested() { SetDepth(Depth() - 1); }
  bool HeldByCaller() const {
    // depth_ and owner_ change only under the mutex, so a non-holder can read a stale pair, but
    // never one naming itself: a depth read above 0 comes with the owner named before it.
    return depth_.load(std::memory_order_acquire) > 0 &&
           owner_.load(std::memory_order_relaxed) == Mark();
  }
  // How many times the holding thread has taken it; valid only while holding it.
  int Depth() const { return depth_.load(std::memory_order_relaxed); }

 private:
  // One per thread: its address names the thread, cheaper to get than pthread_self().
  static const void* Mark() {
    static thread_local const char mark = 0;
    return &mark;
  }
  // Only the holder writes the depth, so a store does where another thread only reads.
  void SetDepth(int depth) { depth_.store(depth, std::memory_order_release); }
  void LockMutex();
  void UnlockMutex();

  pthread_mutex_t mutex_;
  std::atomic<int> depth_ = 0;
  std::atomic<const void*> owner_{nullptr};  // the holder's Mark
};
