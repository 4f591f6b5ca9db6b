// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/remote/playout.h"

#include <algorithm>

#include "platform/line/modem_line.h"

namespace {

// The keyer's tick at its nominal rate: ten bits at 19200 baud.
constexpr int64_t NominalTickNs = 520'833;

}  // namespace

// A time no newer than the last one is ignored, but the very first call is accepted whatever its
// time. The LinkUp notice carries count 0 the first time and 1 after a loss, so it must be said
// before everUp_ is set.
void Playout::Heard(int64_t nowNs) {
  if (everUp_ && nowNs <= lastHeardNs_) {
    return;  // nothing newer than what was heard
  }
  lastHeardNs_ = nowNs;
  if (!linkUp_) {
    linkUp_ = true;
    Say(PlayoutEvent::LinkUp, 0, everUp_ ? 1 : 0);
    everUp_ = true;
  }
}

// Stores the estimate only. mapping_ takes it up in Offer when playout starts, in Slew, or in Run
// once the line is at rest.
void Playout::Map(int64_t mappingNs) {
  target_ = mappingNs;
  hasTarget_ = true;
}

int64_t Playout::DueNs(const LinkEdge& edge) const {
  return edge.TimelineNs + mapping_ + shiftNs_ + settings_.DelayNs;
}

void Playout::Offer(const LinkEdge& edge, int64_t nowNs) {
  if (!linkUp_) {
    return;
  }
  // The signed difference survives wraparound: when nextIndex_ has wrapped to 0, index 0xFFFFFFFF
  // gives -1 and counts as a repeat.
  if (haveIndex_ && static_cast<int32_t>(edge.Index - nextIndex_) < 0) {
    return;  // had it already: a repeat
  }
  if (!mapped_) {
    if (!hasTarget_) {
      return;  // no clock yet: the edge cannot be placed
    }
    mapped_ = true;
    mapping_ = target_;
    lastSlewNs_ = nowNs;
  }
  // With nextIndex_ at 10, an edge numbered 13 reports three missed. Gaps during resynchronisation
  // are not reported.
  if (haveIndex_ && edge.Index != nextIndex_ && !resync_) {
    Say(PlayoutEvent::EdgesMissed, 0, edge.Index - nextIndex_);
  }
  haveIndex_ = true;
  nextIndex_ = edge.Index + 1;
  int64_t due = DueNs(edge);
  if (resync_) {
    // nextIndex_ has already moved on, so a repeat of this skipped edge is dropped as well.
    if (due < nowNs) {
      return;  // from before the link came back
    }
    resync_ = false;
  }
  // An edge due at 1000 and offered at 1300 adds 300 to shiftNs_. DueNs adds the shift whenever it
  // is asked, so edges already queued move too. Only the first of a run of late edges gives a
  // notice.
  if (due < nowNs) {
    // Late: it is played now, and all that follows as much later.
    shiftNs_ += nowNs - due;
    if (!lateRun_) {
      Say(PlayoutEvent::Late, nowNs - due);
    }
    lateRun_ = true;
  } else {
    lateRun_ = false;
  }
  if (count_ == Capacity) {
    Say(PlayoutEvent::EdgesMissed, 0, 1);
    return;
  }
  queue_[(head_ + count_) % Capacity] = edge;
  ++count_;
}

void Playout::Slew(int64_t nowNs) {
  if (!mapped_ || !hasTarget_) {
    return;
  }
  constexpr int64_t NsPerStep = 1'000'000'000 / SlewPerSecondNs;
  const int64_t elapsed = nowNs - lastSlewNs_;
  // Time spent with the key down is discarded, so it cannot build up into one large correction
  // when the key comes up.
  if (outputs_ & LineDtr) {
    lastSlewNs_ = nowNs;
    return;
  }
  // Whole steps only; the rest of the time counts towards the next.
  const int64_t step = elapsed / NsPerStep;
  // A step is 10,000 ns and corrects at most 1 ns. After 25,000 ns two steps are taken and 5,000
  // ns stay for the next call.
  if (step <= 0) {
    return;
  }
  lastSlewNs_ += step * NsPerStep;
  mapping_ += std::clamp(target_ - mapping_, -step, step);
}

std::optional<PlayoutChange> Playout::Change(uint8_t outputs, int64_t atNs) {
  if (outputs == outputs_) {
    return std::nullopt;
  }
  if ((outputs & LineDtr) && !(outputs_ & LineDtr)) {
    keyDownSinceNs_ = atNs;
  }
  outputs_ = outputs;
  return PlayoutChange{outputs, atNs, TickAt(atNs)};
}

uint64_t Playout::TickAt(int64_t atNs) const {
  if (!anyEdge_ || atNs <= lastEdgeNs_) {
    return lastTick_;
  }
  return lastTick_ + static_cast<uint64_t>((atNs - lastEdgeNs_) / NominalTickNs);
}

std::optional<PlayoutChange> Playout::Run(int64_t nowNs) {
  Slew(nowNs);
  // The outputs drop before any queued edge is considered. haveIndex_ and nextIndex_ are kept, so
  // repeats are still recognised when the link returns.
  if (linkUp_ && nowNs - lastHeardNs_ >= settings_.SilenceNs) {
    linkUp_ = false;
    mapped_ = false;
    resync_ = true;
    lateRun_ = false;
    shiftNs_ = 0;
    count_ = 0;
    wanted_ = 0;
    keyReleased_ = false;
    Say(PlayoutEvent::LinkLost, nowNs - lastHeardNs_);
    if (auto change = Change(0, nowNs)) {
      return change;
    }
  }
  if ((outputs_ & LineDtr) && nowNs - keyDownSinceNs_ >= settings_.KeyLimitNs) {
    keyReleased_ = true;
    Say(PlayoutEvent::KeyReleased, nowNs - keyDownSinceNs_);
    return Change(static_cast<uint8_t>(outputs_ & ~LineDtr), nowNs);
  }
  while (count_ > 0 && DueNs(queue_[head_]) <= nowNs) {
    const LinkEdge edge = queue_[head_];
    const int64_t due = DueNs(edge);
    head_ = (head_ + 1) % Capacity;
    --count_;
    wanted_ = edge.Outputs;
    // Only an edge with the key up ends the forced release. Until then LineDtr is masked out while
    // the other outputs still follow the operator.
    if (keyReleased_ && !(wanted_ & LineDtr)) {
      keyReleased_ = false;
    }
    const uint8_t outputs = keyReleased_ ? static_cast<uint8_t>(wanted_ & ~LineDtr) : wanted_;
    anyEdge_ = true;
    // The edge's time and tick are stored before Change, so that TickAt(due) returns the edge's
    // own tick and not an extrapolated one.
    lastEdgeNs_ = due;
    lastTick_ = edge.Tick;
    if (auto change = Change(outputs, due)) {
      return change;
    }
  }
  // At rest: the mapping takes the estimate at once and the extra delay goes back.
  if (mapped_ && hasTarget_ && count_ == 0 && !(outputs_ & LineDtr) &&
      (!anyEdge_ || nowNs - lastEdgeNs_ >= IdleNs)) {
    mapping_ = target_;
    shiftNs_ = 0;
  }
  return std::nullopt;
}

int64_t Playout::NextNs() const {
  int64_t next = Never;
  if (count_ > 0) {
    next = std::min(next, DueNs(queue_[head_]));
  }
  if (linkUp_) {
    next = std::min(next, lastHeardNs_ + settings_.SilenceNs);
  }
  if (outputs_ & LineDtr) {
    next = std::min(next, keyDownSinceNs_ + settings_.KeyLimitNs);
  }
  // Matches the rest condition in Run, but only while there is something to give back. Otherwise a
  // deadline already past would be returned again and again, and the caller would never sleep.
  if (mapped_ && hasTarget_ && count_ == 0 && !(outputs_ & LineDtr) && anyEdge_ &&
      (shiftNs_ != 0 || mapping_ != target_)) {
    next = std::min(next, lastEdgeNs_ + IdleNs);
  }
  return next;
}

void Playout::Say(PlayoutEvent event, int64_t valueNs, uint32_t count) {
  if (noticeCount_ == notices_.size()) {
    return;  // the reader is behind; the line's safety does not wait for it
  }
  notices_[(noticeHead_ + noticeCount_) % notices_.size()] = {event, valueNs, count};
  ++noticeCount_;
}

bool Playout::TakeNotice(PlayoutNotice* notice) {
  if (noticeCount_ == 0) {
    return false;
  }
  *notice = notices_[noticeHead_];
  noticeHead_ = (noticeHead_ + 1) % notices_.size();
  --noticeCount_;
  return true;
}
