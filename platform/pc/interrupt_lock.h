// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// LOCK ORDER of the real-time path, written here once. A thread takes these only in this order,
// never one while it holds one below it:
//
//   1. The interrupt lock (InterruptLock, one per machine). The command handler holds it for a
//      whole command, a hardware interrupt handler while it runs, the clock while it steps the
//      machine or posts and cancels edges.
//   2. A line's lock: the mutex of its EdgeQueue, which its EdgeSleep shares, held only to look
//      at the queue or set the timer. The machine takes it under the interrupt lock to post and
//      cancel; the line's output thread alone.
//   3. A leaf: the bus's watch, which a line's input thread tells of input changes and the
//      machine detaches as it ends; it takes nothing while held. The lines' watch slots, the
//      trace's writer and a tty's input thread use no lock.
//
// Nobody waits or makes a device call holding a line's lock. Under the interrupt lock the only
// device call is a tty's for an edge due now (a command's), made by the poster when the device
// is free: the clock then waits for it as it waits for any command.

#include <pthread.h>

#include <atomic>

// The emulated processor's interrupt flag: one priority-inheriting mutex, taken once by its
// holder (a CLI inside a hold only counts). Holding it is "interrupts disabled"; a hardware
// interrupt handler runs holding it. Priority inheritance lets a low-priority holder (the
// command handler) finish quickly when the real-time clock waits; where the system has none,
// it is a plain mutex.
class InterruptLock {
 public:
  InterruptLock();
  ~InterruptLock();
  InterruptLock(const InterruptLock&) = delete;
  InterruptLock& operator=(const InterruptLock&) = delete;

  // The one way to take it, by a thread that does not hold it; and to let it go, at depth 1.
  void Take();
  void Release();
  // CLI and STI inside a hold: counted, the mutex stays taken.
  void Nest() { SetDepth(Depth() + 1); }
  void Unnest() { SetDepth(Depth() - 1); }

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

  pthread_mutex_t mutex_;
  std::atomic<int> depth_ = 0;
  std::atomic<const void*> owner_{nullptr};  // the holder's Mark
};
