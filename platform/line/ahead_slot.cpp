// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/ahead_slot.h"

namespace {

// Compares tick and timeline time as well as the outputs, so the same DTR and RTS state at another
// moment is a different change.
bool Same(const AheadSlot::Change& a, const AheadSlot::Change& b) {
  return a.Outputs == b.Outputs && a.At.Tick == b.At.Tick && a.At.TimelineNs == b.At.TimelineNs;
}

}  // namespace

AheadSlot::ToQueue AheadSlot::Set(Change change) {
  change.Outputs &= LineOutputs;
  std::lock_guard guard(mutex_);
  if (!ahead_) {
    return {std::nullopt, true};
  }
  // A matching change still waiting is only marked confirmed. One already taken is acknowledged by
  // clearing the slot, with nothing to queue.
  const bool same = Same(ahead_->Value, change);
  if (same && !ahead_->Taken) {
    ahead_->Confirmed = true;  // its thread, waiting for it, puts it out now
    return {std::nullopt, false};
  }
  ToQueue queue{std::nullopt, !same};
  // The machine has already set this earlier change, so it must be queued ahead of the new one or
  // it would be lost. An unconfirmed one is simply dropped.
  if (!same && !ahead_->Taken && ahead_->Confirmed) {
    queue.Earlier = ahead_->Value;
  }
  ahead_.reset();
  return queue;
}

bool AheadSlot::Hand(Change change, int64_t dueNs, std::optional<Change>* earlier) {
  change.Outputs &= LineOutputs;
  std::lock_guard guard(mutex_);
  earlier->reset();
  if (ahead_ && !ahead_->Taken) {
    if (!ahead_->Confirmed) {
      return false;
    }
    *earlier = ahead_->Value;  // its time has passed and it has not yet gone out
  }
  // The fresh number makes a Take still waiting out the previous change return empty, although the
  // slot is filled again.
  ahead_ = Ahead{change, dueNs, false, false, ++handed_};
  return true;
}

bool AheadSlot::Withdraw() {
  std::lock_guard guard(mutex_);
  if (ahead_ && ahead_->Taken) {
    return false;
  }
  ahead_.reset();
  return true;
}

std::optional<int64_t> AheadSlot::WaitingDueNs() {
  std::lock_guard guard(mutex_);
  if (ahead_ && !ahead_->Taken) {
    return ahead_->DueNs;
  }
  return std::nullopt;
}

std::optional<AheadSlot::Change> AheadSlot::TakeConfirmed() {
  std::lock_guard guard(mutex_);
  std::optional<Change> confirmed;
  if (ahead_ && !ahead_->Taken && ahead_->Confirmed) {
    confirmed = ahead_->Value;
  }
  ahead_.reset();
  return confirmed;
}
