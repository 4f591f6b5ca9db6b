// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

#include "platform/pc/port_bus.h"
#include "platform/pc/schedule.h"

// Runs the machine's events ahead of the present, on the machine's own state saved beforehand,
// up to the first event that leaves something the world sees (a line change, a tone change, an
// input change the UART notices, an emitted token) or up to a horizon. The real-time clock posts
// a line edge to its line at once, due at the event's time; Advance commits the state once the
// present reaches that time, and the tone and tokens go out then. An outside event first takes the
// plan back (and the edge it posted) and runs the events up to the present again, with the inputs
// as they were: by construction none of them was seen by the world, so the result is the reference
// clock's, tick for tick.
//
// A plan keeps the state it passes every CheckpointNs, so that an outside event late in a long
// plan runs only the events since the last of them, not the whole plan again. The first plan
// after an outside event looks only that far ahead: the clock runs at real-time priority, and
// the thread that made the event (a command yet to answer its caller) may share its processor,
// so it is held up for a few dozen events rather than for a second's plan.
//
// A present that finds a plan more than StallTicks character times overdue is a stall: the
// timeline moves on by the delay, so that the keying pauses where it was and goes on intact.
class RunAheadSchedule final : public Schedule {
 public:
  static constexpr int64_t HorizonNs = 1'000'000'000;
  static constexpr int64_t CheckpointNs =
      HorizonNs / static_cast<int64_t>(PortBus::SavedStates - 1);
  static constexpr int64_t StallTicks = 6;
  // How often the clock looks again at a line that has not yet taken its last change.
  static constexpr int64_t DevicePollNs = 200'000;

  explicit RunAheadSchedule(PortBus& bus) : bus_(bus) {}

  std::optional<int64_t> Advance(int64_t now) override;
  void CatchUp(int64_t now) override;
  void InputsChanged(int64_t now) override { CatchUp(now); }
  bool DueIsSeen() const override { return planned_ && seen_; }
  bool PostAhead(int64_t due) override;

 private:
  void Plan();
  void Commit();
  // Back to the latest state the plan kept at or before `upTo`; its slot (0: the plan's start).
  size_t TakeBack(int64_t upTo);
  void MoveOnIfStalled(int64_t now);
  void RunUpTo(int64_t now, bool pendingToo);

  PortBus& bus_;
  int64_t reachNs_ = HorizonNs;  // how far the next plan may look ahead
  bool planned_ = false;
  bool seen_ = false;           // the plan ends in a change the world sees (not at the horizon)
  std::optional<int64_t> due_;  // when the plan's state is the machine's; none: never by itself
  bool started_ = false;
  int64_t committed_ = 0;                               // the machine's state is that of this time
  std::array<int64_t, PortBus::SavedStates> keptAt_{};  // the time of each state the plan kept
  size_t kept_ = 0;
  // A stall lasts until the next commit; it is said once, when it is over.
  std::optional<StallNotice> stall_;
};
