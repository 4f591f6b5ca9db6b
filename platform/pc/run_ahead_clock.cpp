// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/run_ahead_clock.h"

std::optional<int64_t> RunAheadSchedule::Advance(int64_t now) {
  if (!started_) {
    started_ = true;
    committed_ = now;
  }
  MoveOnIfStalled(now);
  while (true) {
    if (!planned_) {
      Plan();
    }
    if (!due_ || *due_ > now) {
      return due_;
    }
    if (!bus_.Ports().Ready()) {
      return now + DevicePollNs;  // the device is behind: the keying waits for it
    }
    Commit();
    if (bus_.Contenders() > 0) {
      return now;  // let the waiting thread in before planning again
    }
  }
}

void RunAheadSchedule::CatchUp(int64_t now) {
  if (!started_) {
    started_ = true;
    committed_ = now;
  }
  MoveOnIfStalled(now);
  // Interrupts that an access from outside raised are the clock's to deliver, when it next
  // looks: a plan has looked already, so they run again from where it took them.
  bool looked = planned_;
  if (planned_) {
    if (due_ && *due_ <= now) {
      Commit();
    } else if (!bus_.Ports().CancelAhead(committed_)) {
      Commit();  // a line has put the plan's edge out, at its time
    } else {
      looked = TakeBack(now) == 0;  // a later state has run them already
    }
  }
  RunUpTo(now, looked);
  reachNs_ = CheckpointNs;
  ++counts_.CatchUps;
}

// Plans from the committed state. Events run with the inputs frozen and their changes held;
// the first event with a change the world would see ends the plan at its time.
void RunAheadSchedule::Plan() {
  OutputPorts& ports = bus_.Ports();
  bus_.Save(0);
  keptAt_[0] = committed_;
  kept_ = 1;
  ports.RefreshInputs();
  ports.Freeze(true);
  bus_.SetPlanning(true);
  ++counts_.Plans;
  planned_ = true;
  seen_ = false;
  const int64_t horizon = committed_ + reachNs_;
  reachNs_ = HorizonNs;
  due_.reset();
  const auto after = [&](int64_t time) {
    if (ports.Observable()) {
      seen_ = true;
      return true;
    }
    if (bus_.Contenders() > 0) {
      return true;  // a thread waiting for the lock takes the plan back anyway
    }
    if (kept_ < keptAt_.size() && time >= committed_ + static_cast<int64_t>(kept_) * CheckpointNs) {
      // Nothing is pending in the ports here that the world would see, so the state alone
      // is the machine's at this time.
      bus_.Save(kept_);
      keptAt_[kept_++] = time;
    }
    return false;
  };
  due_ = bus_.Step(
      committed_, horizon, PortBus::Pending::Run, [](int64_t) {}, after);
  if (!due_ && bus_.NextEvent()) {
    due_ = horizon;  // without a next event, nothing happens until an outside event
  }
  bus_.SetPlanning(false);
  ports.Freeze(false);
}

bool RunAheadSchedule::PostAhead(int64_t due) {
  return planned_ && seen_ && due_ == due && bus_.Ports().PostAhead(due);
}

void RunAheadSchedule::Commit() {
  bus_.DeliverPorts(*due_);
  committed_ = *due_;
  planned_ = false;
  ++counts_.Commits;
  if (stall_) {
    Notice(*stall_);
    stall_.reset();
  }
}

size_t RunAheadSchedule::TakeBack(int64_t upTo) {
  size_t slot = 0;
  while (slot + 1 < kept_ && keptAt_[slot + 1] <= upTo) {
    ++slot;
  }
  bus_.Restore(slot);
  bus_.Ports().Drop();
  planned_ = false;
  committed_ = keptAt_[slot];
  return slot;
}

// The events from the committed state up to `now`, their changes going out as they run.
void RunAheadSchedule::RunUpTo(int64_t now, bool pendingToo) {
  OutputPorts& ports = bus_.Ports();
  ports.Freeze(true);
  bus_.Step(
      committed_, now, pendingToo ? PortBus::Pending::Run : PortBus::Pending::Leave, [](int64_t) {},
      [](int64_t) { return false; });
  ports.Freeze(false);
  if (now > committed_) {
    committed_ = now;
  }
}

void RunAheadSchedule::MoveOnIfStalled(int64_t now) {
  std::optional<int64_t> target = planned_ ? due_ : bus_.NextEvent();
  const int coms = bus_.RunningComs();
  if (!target || coms == 0) {
    return;
  }
  const int64_t slack = StallTicks * bus_.CharacterNs(coms & 1 ? 1 : 2);
  if (now - *target <= slack) {
    return;
  }
  if (planned_ && !bus_.Ports().CancelAhead(committed_)) {
    // A line has put the plan's edge out at its time: that much was not stalled.
    Commit();
    MoveOnIfStalled(now);
    return;
  }
  const int64_t delay = now - *target;
  if (planned_) {
    TakeBack(committed_);
  }
  bus_.Delay(delay);
  counts_.StalledNs += delay;
  if (stall_) {
    stall_->DelayNs += delay;
  } else {
    ++counts_.Stalls;
    stall_ = StallNotice{delay, coms};
  }
}
