// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/edge_timing.h"
#include "platform/line/modem_line.h"

// The edges posted to a line and not yet put out, in the order posted, and who is at the device.
// The machine pushes and cancels (with its interrupt lock held); the line's output thread takes
// each edge at its time and puts it out, one at a time; between a take and Done the line is
// busy, so that no edge overtakes another on its way to the device. Its mutex is the line's one
// lock: held only to look at the queue, never across a device call or a wait.
class EdgeQueue {
 public:
  explicit EdgeQueue(size_t capacity) : entries_(capacity) {}

  enum class Pushed { First, Behind, Full };
  // Full: the output thread is stuck, and the last edge queued gives way to this one, so that
  // the outputs the line ends with are still the newest.
  Pushed Push(const LineEdge& edge);
  // Takes back the queued edges due after `afterNs`; false when one due after it has been taken.
  bool CancelAfter(int64_t afterNs);

  // For an edge due now: true when nothing waits and nobody is at the device, and the caller is
  // then, until Done.
  bool TakeIdle();
  // The first edge once its time has come, waited out on the processor from `marginNs` before
  // it; `prepare(edge)` has it before that wait. Empty when none is due within the margin, the
  // line is busy, or the edge was taken back during the wait.
  template <typename Prepare>
  std::optional<LineEdge> Take(int64_t marginNs, Prepare prepare);
  // The taker has put its edge out; true when another waits.
  bool Done();
  // The line closes: once nobody is at the device, the queued edges are dropped and the device
  // is the caller's for good. False while somebody is at it.
  bool TakeForGood();

  // When the first edge falls due (DueNow edges: 0); empty when none waits.
  std::optional<int64_t> FirstDueNs();
  // Nobody is at the device and no edge due by `nowNs` waits.
  bool Settled(int64_t nowNs);

  // The line's one lock, for its EdgeSleep to set its timer under.
  std::mutex& Lock() { return mutex_; }

 private:
  struct Entry {
    LineEdge Edge;
    uint64_t Number;  // tells one edge from the next
  };
  const Entry& First() const { return entries_[head_]; }
  void PopFirst();
  // Under the mutex: the first edge, if its time has come by `nowNs`.
  bool FirstDue(int64_t nowNs) const { return count_ > 0 && First().Edge.DueNs <= nowNs; }

  std::mutex mutex_;
  std::vector<Entry> entries_;  // a ring, allocated once
  size_t head_ = 0;
  size_t count_ = 0;
  uint64_t pushed_ = 0;
  bool busy_ = false;
  int64_t takenDueNs_ = INT64_MIN;  // the latest due time of an edge taken
};

template <typename Prepare>
std::optional<LineEdge> EdgeQueue::Take(int64_t marginNs, Prepare prepare) {
  Entry waiting;
  {
    std::lock_guard guard(mutex_);
    if (busy_ || count_ == 0 || First().Edge.DueNs - marginNs > MonotonicNs()) {
      return std::nullopt;
    }
    waiting = First();
  }
  prepare(waiting.Edge);
  WaitOutOnProcessor(waiting.Edge.DueNs, [] { return true; });
  std::lock_guard guard(mutex_);
  if (busy_ || count_ == 0 || First().Number != waiting.Number) {
    return std::nullopt;
  }
  PopFirst();
  busy_ = true;
  takenDueNs_ = std::max(takenDueNs_, waiting.Edge.DueNs);
  return waiting.Edge;
}
