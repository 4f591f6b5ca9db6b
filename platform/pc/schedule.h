// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

// How a clock runs the machine's events against the present it keeps (wall time, or a virtual
// count). Every call is made with the interrupt lock held.
class Schedule {
 public:
  struct Counts {
    uint64_t MissedDeadlines = 0;  // events run a whole character time or more after their time
    uint64_t Plans = 0;            // runs ahead of the present
    uint64_t Commits = 0;          // plans that became the machine's state at their time
    uint64_t CatchUps = 0;         // outside events that brought the machine to the present
    uint64_t Stalls = 0;           // times the timeline was moved on instead of hurrying
    int64_t StalledNs = 0;         // by how much in all
  };
  // A stall that the clock says on standard error once the lock is free.
  struct StallNotice {
    int64_t DelayNs;
    int Coms;  // bit 0 COM1, bit 1 COM2
  };

  virtual ~Schedule() = default;
  // Brings the machine to `now`: runs, or commits, all that is due by then. Returns when the
  // next thing falls due, if anything ever does before an outside event.
  virtual std::optional<int64_t> Advance(int64_t now) = 0;
  // A thread from outside takes the interrupt lock at `now`: the machine's state becomes what
  // it is at `now`, and nothing planned beyond it stands.
  virtual void CatchUp(int64_t now) = 0;
  // A line's inputs may have changed at about `now`.
  virtual void InputsChanged(int64_t now) = 0;
  // Whether what falls due next is something the world sees, worth waking early for.
  virtual bool DueIsSeen() const { return false; }
  // Posts the edges falling due at `due` to their lines before their time; true when no edge
  // is left for the clock to post at its time (a line that lags takes none ahead; the tone and
  // tokens carry their times, so a commit a little late changes nothing for them).
  virtual bool PostAhead(int64_t due) {
    (void)due;
    return false;
  }

  const Counts& Count() const { return counts_; }
  std::optional<StallNotice> TakeStallNotice() {
    auto notice = notice_;
    notice_.reset();
    hasNotice_.store(false, std::memory_order_relaxed);
    return notice;
  }
  // Read without the lock: whether a notice waits, so that the lock is taken only then.
  bool HasStallNotice() const { return hasNotice_.load(std::memory_order_acquire); }

 protected:
  void Notice(const StallNotice& notice) {
    notice_ = notice;
    hasNotice_.store(true, std::memory_order_release);
  }

  Counts counts_;

 private:
  std::optional<StallNotice> notice_;
  std::atomic<bool> hasNotice_ = false;
};

// Says a stall on standard error: how long, which port.
void SayStall(const Schedule::StallNotice& notice);
