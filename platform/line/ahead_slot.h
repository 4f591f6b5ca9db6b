// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/edge_timing.h"
#include "platform/line/modem_line.h"

// A change of DTR and RTS handed to a line before its time, kept for the line's own thread,
// which puts it out at its time unless it is withdrawn first. The machine's SetOutputs with it
// at its time confirms it. One waits at a time: a second is refused while the first waits
// unconfirmed, and a confirmed one that its thread has not yet put out goes the usual way, first.
class AheadSlot {
 public:
  struct Change {
    uint8_t Outputs;  // DTR and RTS only
    LineStamp At;
  };
  // What the line's SetOutputs still has to queue, in this order.
  struct ToQueue {
    std::optional<Change> Earlier;  // a confirmed change the new one overtakes
    bool This;                      // false: the change is the one handed ahead
  };

  ToQueue Set(Change change);
  // False while one handed earlier waits unconfirmed; *earlier is to be queued first.
  bool Hand(Change change, int64_t dueNs, std::optional<Change>* earlier);
  bool Withdraw();  // false when the change has been put out
  std::optional<int64_t> WaitingDueNs();
  // The change due within `marginNs`: `prepare(change)` has it before the wait on the processor
  // to its time, `taken(change)` as it is taken, under the slot's lock. Empty when none is due
  // yet, or it was withdrawn or overtaken during the wait.
  template <typename Prepare, typename Taken>
  std::optional<Change> Take(int64_t marginNs, Prepare prepare, Taken taken);
  // At closing: the one confirmed and not yet put out; the slot is empty after.
  std::optional<Change> TakeConfirmed();

 private:
  struct Ahead {
    Change Value;
    int64_t DueNs;
    bool Taken;       // its thread has put it out
    bool Confirmed;   // the machine's SetOutputs at its time has come
    uint64_t Number;  // tells one hand-over from the next
  };

  std::mutex mutex_;
  std::optional<Ahead> ahead_;
  uint64_t handed_ = 0;
};

template <typename Prepare, typename Taken>
std::optional<AheadSlot::Change> AheadSlot::Take(int64_t marginNs, Prepare prepare, Taken taken) {
  int64_t due;
  uint64_t number;
  Change change;
  {
    std::lock_guard guard(mutex_);
    if (!ahead_ || ahead_->Taken || ahead_->DueNs - marginNs > MonotonicNs()) {
      return std::nullopt;
    }
    due = ahead_->DueNs;
    number = ahead_->Number;
    change = ahead_->Value;
  }
  prepare(change);
  WaitOutOnProcessor(due, [] { return true; });
  std::lock_guard guard(mutex_);
  if (!ahead_ || ahead_->Taken || ahead_->Number != number) {
    return std::nullopt;
  }
  ahead_->Taken = true;
  taken(change);
  if (ahead_->Confirmed) {
    ahead_.reset();  // the machine has had its say
  }
  return change;
}
