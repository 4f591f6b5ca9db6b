// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/interrupt_lock.h"

InterruptLock::InterruptLock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // Refused where the system has no priority inheritance: the mutex is a plain one then.
  pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
  pthread_mutex_init(&mutex_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

InterruptLock::~InterruptLock() {
  pthread_mutex_destroy(&mutex_);
}

void InterruptLock::Take() {
  pthread_mutex_lock(&mutex_);
  // The owner is named before the depth counts it, so no other thread can read a depth above 0
  // beside its own name left from an earlier hold.
  owner_.store(Mark(), std::memory_order_relaxed);
  SetDepth(1);
}

void InterruptLock::Release() {
  SetDepth(0);
  pthread_mutex_unlock(&mutex_);
}
