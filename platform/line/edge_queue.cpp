// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/edge_queue.h"

// Keeps posted edges in a ring and lets one taker at a time to the device. Each Push gives its
// entry a new number, by which Take notices after its wait that the first edge was cancelled or
// replaced. Take and TakeIdle set busy_, and Done must follow, or no further edge can be taken.
EdgeQueue::Pushed EdgeQueue::Push(const LineEdge& edge) {
  std::lock_guard guard(mutex_);
  if (count_ == entries_.size()) {
    entries_[(head_ + count_ - 1) % entries_.size()] = {edge, ++pushed_};
    return Pushed::Full;
  }
  entries_[(head_ + count_) % entries_.size()] = {edge, ++pushed_};
  ++count_;
  return count_ == 1 ? Pushed::First : Pushed::Behind;
}

bool EdgeQueue::CancelAfter(int64_t afterNs) {
  std::lock_guard guard(mutex_);
  // Kept in order: those not taken back close up behind the first.
  size_t kept = 0;
  for (size_t i = 0; i < count_; ++i) {
    const Entry& entry = entries_[(head_ + i) % entries_.size()];
    if (entry.Edge.DueNs == LineEdge::DueNow || entry.Edge.DueNs <= afterNs) {
      // The write position never passes the read position, so no unread entry is overwritten.
      entries_[(head_ + kept++) % entries_.size()] = entry;
    }
  }
  count_ = kept;
  // With afterNs 150, a queued edge due at 200 is removed, but one already taken for 200 makes
  // this false.
  return takenDueNs_ <= afterNs;
}

bool EdgeQueue::TakeIdle() {
  std::lock_guard guard(mutex_);
  if (busy_ || count_ > 0) {
    return false;
  }
  busy_ = true;
  return true;
}

bool EdgeQueue::Done() {
  std::lock_guard guard(mutex_);
  busy_ = false;
  return count_ > 0;
}

bool EdgeQueue::TakeForGood() {
  std::lock_guard guard(mutex_);
  if (busy_) {
    return false;
  }
  count_ = 0;
  busy_ = true;
  return true;
}

std::optional<int64_t> EdgeQueue::FirstDueNs() {
  std::lock_guard guard(mutex_);
  if (count_ == 0) {
    return std::nullopt;
  }
  return First().Edge.DueNs;
}

bool EdgeQueue::Settled(int64_t nowNs) {
  std::lock_guard guard(mutex_);
  return !busy_ && !FirstDue(nowNs);
}

void EdgeQueue::PopFirst() {
  head_ = (head_ + 1) % entries_.size();
  --count_;
}
