// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/machine_clock.h"

#include <cstdio>

#include "platform/notice.h"

// Fields the schedule does not count, such as Events and Wakeups, keep what the caller put there.
void MachineClock::FillCounts(Machine::ClockStatistics& statistics) const {
  const Schedule::Counts& counts = schedule_->Count();
  statistics.MissedDeadlines = counts.MissedDeadlines;
  statistics.Plans = counts.Plans;
  statistics.Commits = counts.Commits;
  statistics.CatchUps = counts.CatchUps;
  statistics.Stalls = counts.Stalls;
  statistics.StalledNs = counts.StalledNs;
}

void MachineClock::SayStalls() {
  if (!schedule_->HasStallNotice()) {
    return;  // as good as always: no need to wait for the lock
  }
  bus_.LockForClock();
  // The look above is made without the lock, so the notice may be gone by now, hence the optional.
  // The message waits until the lock is released.
  std::optional<Schedule::StallNotice> notice = schedule_->TakeStallNotice();
  bus_.UnlockForClock();
  if (notice) {
    SayStall(*notice);
  }
}

void SayStall(const Schedule::StallNotice& notice) {
  // Coms is a bit mask: 3 names both ports, 1 COM1 and 2 COM2.
  const char* port = notice.Coms == 3 ? "COM1 and COM2" : notice.Coms & 1 ? "COM1" : "COM2";
  Notice("%s stalled for %.3f s; the keying goes on from where it stopped", port,
         static_cast<double>(notice.DelayNs) / 1e9);
}
