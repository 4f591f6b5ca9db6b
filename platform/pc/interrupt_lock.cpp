#include "platform/pc/interrupt_lock.h"

namespace {

// One per thread: its address names the thread, cheaper to get than pthread_self().
thread_local const char ThreadMark = 0;

}  // namespace

InterruptLock::InterruptLock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
  pthread_mutex_init(&mutex_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

InterruptLock::~InterruptLock() {
  pthread_mutex_destroy(&mutex_);
}

void InterruptLock::lock() {
  if (HeldByCaller()) {
    ++depth_;  // nested: the mutex is held already, by this thread
    return;
  }
  pthread_mutex_lock(&mutex_);
  // The owner is named before the depth counts it, so no other thread can read a depth above 0
  // beside its own name left from an earlier hold.
  if (depth_ == 0) {
    owner_ = &ThreadMark;
  }
  ++depth_;
}

bool InterruptLock::HeldByCaller() const {
  // depth_ and owner_ change only under the mutex, so a non-holder can read a stale pair, but
  // never one naming itself: a depth read above 0 comes with the owner named before it.
  return depth_.load(std::memory_order_acquire) > 0 &&
         owner_.load(std::memory_order_relaxed) == &ThreadMark;
}

void InterruptLock::unlock() {
  if (!HeldByCaller()) {
    return;
  }
  if (--depth_ == 0) {
    pthread_mutex_unlock(&mutex_);
  }
}
