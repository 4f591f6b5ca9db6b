// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/remote/sender_link.h"

#include <algorithm>
#include <cstdlib>

// Turns the line's edges into packets and the rig's answers into the state of the link. Edge puts
// each change in a ring of 64 and marks it unsent, which makes NextSendNs ask for a packet at
// once; Seal then sends it with the recent ones before it. Receive keeps the rig's session, send
// time and delay for later packets: the rig accepts only those that echo its session, and the
// delay sets how long edges are repeated. LinkReporter turns the resulting status into occasional
// lines of text.
void SenderLink::Edge(uint8_t outputs, LineStamp at, int64_t seenNs) {
  // Changes before the timeline started carry no place on it; they are sent all the same.
  if (at.TimelineNs > 0 && (!originKnown_ || seenNs - at.TimelineNs < originNs_)) {
    originKnown_ = true;
    originNs_ = seenNs - at.TimelineNs;
  }
  Sent& sent = history_[edges_ % history_.size()];
  sent.Edge = {edges_, at.Tick, at.TimelineNs, static_cast<uint8_t>(outputs & LineOutputs)};
  sent.SeenNs = seenNs;
  ++edges_;
  unsent_ = true;
  lastEdgeNs_ = seenNs;
}

int64_t SenderLink::NextSendNs() const {
  if (unsent_ || sequence_ == 0) {
    // A time already past, so the packet is due at once.
    return lastSendNs_;
  }
  // Measured at the last send: after an edge at 1,000 ms, a send at 1,490 ms is followed 10 ms
  // later, one at 1,500 ms only after 100 ms.
  const bool active = lastSendNs_ - lastEdgeNs_ < ActiveNs;
  return lastSendNs_ + (active ? ActiveRepeatNs : HeartbeatNs);
}

size_t SenderLink::Seal(int64_t nowNs, uint8_t* out) {
  LinkPayload payload;
  payload.Kind = LinkKind::Operator;
  payload.Flags = originKnown_ ? LinkOriginKnown : 0;
  payload.Session = session_;
  payload.EchoSession = rigSession_;
  payload.Sequence = ++sequence_;
  payload.TxNs = nowNs;
  if (heard_) {
    payload.EchoTxNs = rigTxNs_;
    payload.EchoHoldNs = nowNs - rigHeardNs_;
  }
  payload.OriginNs = originNs_;
  // The latest edge always, and those before it still of use, oldest first.
  const uint32_t kept = std::min<uint32_t>(edges_, history_.size());
  // A rig delay of 200 ms keeps an edge in the packets for 300 ms; beyond that, a repeat would
  // come too late to be played on time.
  const int64_t repeatNs = delayMs_ > 0 ? int64_t{delayMs_} * 1'000'000 + RepeatMarginNs : RepeatNs;
  uint32_t count = 0;
  while (count < kept && count < LinkMaxEdges) {
    const Sent& sent = history_[(edges_ - 1 - count) % history_.size()];
    if (count > 0 && nowNs - sent.SeenNs > repeatNs) {
      break;
    }
    ++count;
  }
  payload.EdgeCount = static_cast<uint8_t>(count);
  for (uint32_t i = 0; i < count; ++i) {
    // With ten edges so far and three to send, this takes indexes 7, 8 and 9.
    payload.Edges[i] = history_[(edges_ - count + i) % history_.size()].Edge;
  }
  unsent_ = false;
  lastSendNs_ = nowNs;
  return SealLinkPacket(payload, key_, out);
}

bool SenderLink::Receive(const uint8_t* data, size_t size, int64_t nowNs) {
  LinkPayload heard;
  if (!OpenLinkPacket(data, size, key_, &heard) || heard.Kind != LinkKind::Rig ||
      heard.EchoSession != session_ || heard.Session == 0) {
    ++unauthenticated_;
    return false;
  }
  if (heard.Session != rigSession_) {
    rigSession_ = heard.Session;  // the rig (re)started: its numbers start again
    window_.Reset();
  }
  if (!window_.Take(heard.Sequence)) {
    return false;
  }
  heard_ = true;
  rigTxNs_ = heard.TxNs;
  rigHeardNs_ = nowNs;
  const int64_t roundTrip = nowNs - heard.EchoTxNs - heard.EchoHoldNs;
  // An answer without an echoed time, or one giving a negative trip, leaves the last good value
  // standing.
  if (heard.EchoTxNs > 0 && roundTrip >= 0) {
    roundTripNs_ = roundTrip;
  }
  usedPermille_ = heard.UsedPermille;
  delayMs_ = heard.DelayMs;
  playing_ = heard.Flags & LinkPlaying;
  return true;
}

SenderLink::Status SenderLink::StatusAt(int64_t nowNs) const {
  Status status;
  status.Up = heard_ && nowNs - rigHeardNs_ < HeardBoundNs;
  status.RoundTripNs = roundTripNs_;
  status.UsedPermille = usedPermille_;
  status.DelayMs = delayMs_;
  status.Playing = playing_;
  return status;
}

std::optional<std::string> LinkReporter::Report(const SenderLink::Status& status, int64_t nowNs) {
  const int64_t roundTripMs = (status.RoundTripNs + 500'000) / 1'000'000;
  // Rounds thousandths to the nearest percent: 154 gives 15, 155 gives 16.
  const int usedPercent = (status.UsedPermille + 5) / 10;
  if (status.Up == up_ && said_) {
    if (!status.Up || nowNs - saidNs_ < QuietNs) {
      return std::nullopt;
    }
    // The change must be at least 5 ms and a fifth of the value last said: from 40 ms it takes 8
    // ms, from 10 ms it takes 5.
    const bool roundTripMoved = std::llabs(roundTripMs - roundTripMs_) >= 5 &&
                                std::llabs(roundTripMs - roundTripMs_) * 5 >= roundTripMs_;
    if (!roundTripMoved && std::abs(usedPercent - usedPercent_) < 10) {
      return std::nullopt;
    }
  }
  if (!status.Up && !said_) {
    return std::nullopt;  // not up yet: nothing to say until it is
  }
  said_ = true;
  up_ = status.Up;
  roundTripMs_ = roundTripMs;
  usedPercent_ = usedPercent;
  saidNs_ = nowNs;
  if (!status.Up) {
    return std::string("link down: no answer from the rig");
  }
  return "link up: round trip " + std::to_string(roundTripMs) + " ms, uses " +
         std::to_string(usedPercent) + " % of the " + std::to_string(status.DelayMs) + " ms delay";
}
