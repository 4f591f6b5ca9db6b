// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/remote/rig_link.h"

#include <algorithm>

// Puts each datagram through four checks in turn: it opens under the key, its session is not
// retired, it echoes this run's session, and its number is new. Only a packet that passes them all
// reaches the clock estimate, the edge mapping and the stored payload. TakeOver runs before the
// window check because it empties the window for the new session, and FollowClock runs before
// MapEdges, which needs at least its one-way offset.
RigLink::Result RigLink::Receive(const uint8_t* data, size_t size, int64_t nowNs, uint8_t* reply) {
  Result result;
  LinkPayload heard;
  if (!OpenLinkPacket(data, size, key_, &heard) || heard.Kind != LinkKind::Operator ||
      heard.Session == 0) {
    ++unauthenticated_;
    return result;
  }
  if (Retired(heard.Session)) {
    ++replayed_;
    result.Outcome = Verdict::Replayed;
    return result;
  }
  if (heard.EchoSession != session_) {
    return AnswerStranger(heard, nowNs, reply);
  }
  if (heard.Session != peer_) {
    TakeOver(heard.Session);
  }
  if (!window_.Take(heard.Sequence)) {
    ++replayed_;
    result.Outcome = Verdict::Replayed;
    return result;
  }
  payload_ = heard;
  result.Outcome = Verdict::Accepted;
  FollowClock(heard, nowNs);
  if (heard.Flags & LinkOriginKnown) {
    result.MappingNs = MapEdges(heard, nowNs);
  }
  result.ReplySize = Answer(heard, nowNs, reply);
  return result;
}

RigLink::Result RigLink::AnswerStranger(const LinkPayload& heard, int64_t nowNs, uint8_t* reply) {
  // Someone with the key who has not heard this run yet (or a recording): answer, at a
  // bounded rate, and change nothing.
  Result result;
  // 50 ms since the last stranger adds 50,000,000 * 20e-9 = 1 token; the cap keeps a long quiet
  // from saving up more than one burst.
  helloTokens_ = std::min<double>(HelloBurst, helloTokens_ + (nowNs - helloRefillNs_) * 20e-9);
  helloRefillNs_ = nowNs;
  result.Outcome = Verdict::Hello;
  if (helloTokens_ >= 1) {
    helloTokens_ -= 1;
    result.ReplySize = Answer(heard, nowNs, reply);
  }
  return result;
}

void RigLink::TakeOver(uint64_t session) {
  if (peer_ != 0) {
    retired_[nextRetired_] = peer_;
    nextRetired_ = (nextRetired_ + 1) % retired_.size();
  }
  peer_ = session;
  // Numbers, clock and edge indexes belong to one session: kept over, they would make the new
  // operator's low numbers and first edges look old.
  window_.Reset();
  clock_.Reset();
  oneWayOffsetNs_.reset();
  haveEdgeIndex_ = false;
}

void RigLink::FollowClock(const LinkPayload& heard, int64_t nowNs) {
  if (heard.EchoTxNs != 0) {
    clock_.Exchange(heard.EchoTxNs, heard.EchoHoldNs, heard.TxNs, nowNs);
  }
  const int64_t oneWay = heard.TxNs - nowNs;
  // Each value is the clock difference less the travel time, so the largest comes from the
  // quickest packet and is the nearest to the truth.
  if (!oneWayOffsetNs_ || oneWay > *oneWayOffsetNs_) {
    oneWayOffsetNs_ = oneWay;
  }
}

int64_t RigLink::MapEdges(const LinkPayload& heard, int64_t nowNs) {
  const int64_t offset = clock_.OffsetNs().value_or(*oneWayOffsetNs_);
  const int64_t mappingNs = heard.OriginNs - offset;
  for (size_t i = 0; i < heard.EdgeCount; ++i) {
    const LinkEdge& edge = heard.Edges[i];
    // Packets repeat edges, so those already counted are skipped. The signed difference holds
    // across the wrap: index 2 after 0xFFFFFFFE gives 4, which is new.
    if (haveEdgeIndex_ && static_cast<int32_t>(edge.Index - nextEdgeIndex_) < 0) {
      continue;
    }
    haveEdgeIndex_ = true;
    nextEdgeIndex_ = edge.Index + 1;
    // An edge due at 1,000 ms on our clock that comes at 1,030 ms has used 30 ms of the delay.
    NoteUsed(nowNs - (edge.TimelineNs + mappingNs), nowNs);
  }
  return mappingNs;
}

size_t RigLink::Answer(const LinkPayload& heard, int64_t nowNs, uint8_t* reply) {
  LinkPayload answer;
  answer.Kind = LinkKind::Rig;
  answer.Flags = playing_ ? LinkPlaying : 0;
  answer.Session = session_;
  answer.EchoSession = heard.Session;
  answer.Sequence = ++sequence_;
  answer.TxNs = nowNs;
  answer.EchoTxNs = heard.TxNs;
  answer.EchoHoldNs = 0;  // the answer leaves as it came
  answer.UsedPermille = UsedPermille(nowNs);
  answer.DelayMs = static_cast<uint16_t>(std::min<int64_t>(delayNs_ / 1'000'000, 65535));
  return SealLinkPacket(answer, key_, reply);
}

bool RigLink::Retired(uint64_t session) const {
  return std::find(retired_.begin(), retired_.end(), session) != retired_.end();
}

void RigLink::NoteUsed(int64_t usedNs, int64_t nowNs) {
  if (nowNs - usedWindowStartNs_ >= UsedWindowNs) {
    // Six seconds after the window began, its maximum becomes the previous one; after ten or more
    // it is too old and counts as 0.
    usedNs_[1] = nowNs - usedWindowStartNs_ >= 2 * UsedWindowNs ? 0 : usedNs_[0];
    usedNs_[0] = 0;
    usedWindowStartNs_ = nowNs;
  }
  usedNs_[0] = std::max(usedNs_[0], usedNs);
}

uint16_t RigLink::UsedPermille(int64_t nowNs) const {
  if (delayNs_ <= 0 || nowNs - usedWindowStartNs_ >= 2 * UsedWindowNs) {
    return 0;
  }
  const int64_t used = std::max(usedNs_[0], usedNs_[1]);
  // 30 ms used of a 200 ms delay gives 150; edges that came ahead of their time leave the maximum
  // at 0.
  return static_cast<uint16_t>(std::clamp<int64_t>(used * 1000 / delayNs_, 0, 65535));
}
