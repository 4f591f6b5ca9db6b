// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The whole remote link on a virtual clock: the operator's side (SenderLink) gets the keyer's
// edges at their times, its packets cross an impaired path to the rig's side (RigLink), whose
// answers cross back, and the playout (Playout) puts the edges on the rig's line. Nothing
// sleeps: a minute of keying runs in milliseconds, the same every run.

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/line/line_client.h"
#include "platform/remote/playout.h"
#include "platform/remote/rig_link.h"
#include "platform/remote/sender_link.h"
#include "tests/support/impairment.h"

// The keyer's tick at 19200 baud, ten bits a character, in nanoseconds (exactly, from ticks).
inline int64_t TickTimeNs(uint64_t tick) {
  return static_cast<int64_t>(tick) * 1'000'000'000 * 10 / 19200;
}

struct RigChange {
  uint8_t Outputs;
  int64_t AtNs;
};

class LinkSimulation {
 public:
  struct Setup {
    ImpairmentSettings Forward;  // operator to rig
    ImpairmentSettings Back;     // rig to operator
    PlayoutSettings Playout;
    int64_t OperatorClockAheadNs = 7'345'678'901;  // the two ends' clocks differ
    int64_t TimelineOriginNs = 3'000'000'000;      // on the operator's clock
    int64_t StartNs = 1'000'000'000;               // the link starts (rig clock)
    RemoteKey Key{};
    uint64_t RigSession = 0x2222;  // a new run of the rig draws a new one
    bool OperatorSends = true;     // false: only what is injected reaches the rig
    double OperatorDriftPpm = 0;   // the operator's clock runs this much fast
  };

  explicit LinkSimulation(const Setup& setup)
      : setup_(setup),
        forward_(setup.Forward),
        back_(setup.Back),
        sender_(setup.Key, 0x1111),
        rig_(setup.Key, setup.RigSession, setup.Playout.DelayNs),
        playout_(setup.Playout) {
    now_ = setup.StartNs;
  }

  // The keyer's changes (tick and outputs) at their times on the timeline, from the rig clock's
  // `startNs` on: the first one `leadNs` after the link starts.
  void Keyer(const std::vector<LineChange>& changes, int64_t leadNs = 2'000'000'000) {
    const int64_t firstTimeline = OperatorNs(setup_.StartNs + leadNs) - setup_.TimelineOriginNs;
    const int64_t firstTick = TickTimeNs(changes.front().At.Tick);
    for (const LineChange& change : changes) {
      const int64_t timeline = firstTimeline + TickTimeNs(change.At.Tick) - firstTick;
      edges_.push_back({RigOfOperator(setup_.TimelineOriginNs + timeline),
                        {change.At.Tick, timeline},
                        change.Outputs});
    }
  }

  // Runs until `endNs` on the rig's clock.
  void RunUntil(int64_t endNs) {
    while (true) {
      int64_t next = endNs;
      if (nextEdge_ < edges_.size())
        next = std::min(next, edges_[nextEdge_].RigNs);
      if (setup_.OperatorSends)
        next = std::min(next, RigOfOperator(sender_.NextSendNs()));
      if (!toRig_.empty())
        next = std::min(next, toRig_.begin()->first);
      if (!toOperator_.empty())
        next = std::min(next, toOperator_.begin()->first);
      next = std::min(next, playout_.NextNs());
      if (next >= endNs) {
        now_ = endNs;
        RunPlayout();
        return;
      }
      now_ = std::max(now_, next);
      Step();
    }
  }

  // A datagram put on the path to the rig at `atNs`, as an attacker would (its answer is lost).
  void Inject(std::vector<uint8_t> datagram, int64_t atNs) {
    toRig_.emplace(atNs, Datagram{std::move(datagram), Source::Stranger});
  }

  const std::vector<RigChange>& Changes() const { return changes_; }
  const std::vector<PlayoutNotice>& Notices() const { return notices_; }
  const std::vector<std::vector<uint8_t>>& SentToRig() const { return sentToRig_; }
  const RigLink& Rig() const { return rig_; }
  const SenderLink& Sender() const { return sender_; }
  const Playout& Play() const { return playout_; }
  int64_t Now() const { return now_; }
  int64_t OperatorNs(int64_t rigNs) const {
    const long double drift =
        static_cast<long double>(rigNs - setup_.StartNs) * setup_.OperatorDriftPpm / 1e6L;
    return rigNs + setup_.OperatorClockAheadNs + static_cast<int64_t>(drift);
  }
  int64_t RigOfOperator(int64_t operatorNs) const {
    const long double k = setup_.OperatorDriftPpm / 1e6L;
    const long double rig =
        (static_cast<long double>(operatorNs - setup_.OperatorClockAheadNs) + setup_.StartNs * k) /
        (1 + k);
    return static_cast<int64_t>(std::ceil(rig));
  }
  // When the keyer's edge `i` happened, on the rig's clock.
  int64_t EdgeRigNs(size_t i) const { return edges_[i].RigNs; }
  // The rig's last heard packet of the operator.
  int64_t LastHeardNs() const { return lastHeardNs_; }
  size_t Count(PlayoutEvent event) const {
    size_t count = 0;
    for (const PlayoutNotice& notice : notices_) count += notice.Event == event;
    return count;
  }

 private:
  enum class Source { Operator, Stranger };
  struct Datagram {
    std::vector<uint8_t> Bytes;
    Source From;
  };
  struct Edge {
    int64_t RigNs;
    LineStamp At;
    uint8_t Outputs;
  };

  void RunPlayout() {
    while (auto change = playout_.Run(now_)) {
      changes_.push_back({change->Outputs, change->AtNs});
    }
    PlayoutNotice notice;
    while (playout_.TakeNotice(&notice)) notices_.push_back(notice);
  }

  void Step() {
    RunPlayout();
    if (!toRig_.empty() && toRig_.begin()->first <= now_) {
      Datagram datagram = std::move(toRig_.begin()->second);
      toRig_.erase(toRig_.begin());
      uint8_t reply[LinkMaxDatagram];
      rig_.SetPlaying(playout_.Playing());
      const RigLink::Result result =
          rig_.Receive(datagram.Bytes.data(), datagram.Bytes.size(), now_, reply);
      if (result.Outcome == RigLink::Verdict::Accepted) {
        lastHeardNs_ = now_;
        playout_.Heard(now_);
        if (result.MappingNs) {
          playout_.Map(*result.MappingNs);
          const LinkPayload& payload = rig_.Payload();
          for (size_t i = 0; i < payload.EdgeCount; ++i) playout_.Offer(payload.Edges[i], now_);
        }
      }
      if (result.ReplySize > 0 && datagram.From == Source::Operator) {
        bytesBack_ += result.ReplySize;
        for (int64_t at : back_.Deliveries(now_)) {
          toOperator_.emplace(at, std::vector<uint8_t>(reply, reply + result.ReplySize));
        }
      }
      RunPlayout();
      return;
    }
    if (!toOperator_.empty() && toOperator_.begin()->first <= now_) {
      std::vector<uint8_t> bytes = std::move(toOperator_.begin()->second);
      toOperator_.erase(toOperator_.begin());
      sender_.Receive(bytes.data(), bytes.size(), OperatorNs(now_));
      return;
    }
    if (nextEdge_ < edges_.size() && edges_[nextEdge_].RigNs <= now_) {
      const Edge& edge = edges_[nextEdge_++];
      sender_.Edge(edge.Outputs, edge.At, OperatorNs(now_));
      return;
    }
    if (setup_.OperatorSends && RigOfOperator(sender_.NextSendNs()) <= now_) {
      uint8_t datagram[LinkMaxDatagram];
      const size_t size = sender_.Seal(OperatorNs(now_), datagram);
      sentToRig_.emplace_back(datagram, datagram + size);
      bytesForward_ += size;
      for (int64_t at : forward_.Deliveries(now_)) {
        toRig_.emplace(at, Datagram{sentToRig_.back(), Source::Operator});
      }
    }
  }

  Setup setup_;
  Impairment forward_, back_;
  SenderLink sender_;
  RigLink rig_;
  Playout playout_;
  int64_t now_ = 0;
  int64_t lastHeardNs_ = 0;
  std::vector<Edge> edges_;
  size_t nextEdge_ = 0;
  std::multimap<int64_t, Datagram> toRig_;
  std::multimap<int64_t, std::vector<uint8_t>> toOperator_;
  std::vector<RigChange> changes_;
  std::vector<PlayoutNotice> notices_;
  std::vector<std::vector<uint8_t>> sentToRig_;
  uint64_t bytesForward_ = 0, bytesBack_ = 0;

 public:
  // The datagrams' bytes (UDP payloads) sent each way so far.
  uint64_t BytesForward() const { return bytesForward_; }
  uint64_t BytesBack() const { return bytesBack_; }
};
