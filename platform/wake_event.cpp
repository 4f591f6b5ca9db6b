// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wake_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

constexpr int InvalidWaitMs = 10;

}  // namespace

WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

void WakeEvent::Wake() {
  uint64_t one = 1;
  if (write(fd_, &one, sizeof one) < 0) {
    // EAGAIN only when the counter is near overflow: the waiter is woken anyway
  }
}

void WakeEvent::Drain() {
  uint64_t count;
  if (read(fd_, &count, sizeof count) < 0) {
    // nothing was pending
  }
}

bool WakeEvent::Wait(int timeoutMs) {
  // Without an eventfd nothing can wake the waiter: it looks again every few milliseconds
  // instead, so that a stop is still seen.
  if (fd_ < 0 && (timeoutMs < 0 || timeoutMs > InvalidWaitMs)) {
    timeoutMs = InvalidWaitMs;
  }
  pollfd wait{fd_, POLLIN, 0};
  int ready = poll(&wait, 1, timeoutMs);
  if (ready <= 0) {
    return false;  // the time passed, or a signal came first
  }
  Drain();
  return true;
}

void WakeableThread::Stop() {
  if (!thread_.joinable()) {
    return;
  }
  stopping_.store(true, std::memory_order_release);
  wake_.Wake();
  thread_.join();
}
