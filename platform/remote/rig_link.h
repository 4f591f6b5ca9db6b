// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/remote/clock_offset.h"
#include "platform/remote/link_packet.h"
#include "platform/remote/replay_window.h"

// The rig end's side of the link, as pure logic: it opens each datagram, keeps out all that is
// not the operator's and new, estimates the operator's clock and answers.
//
// A datagram counts only when it opens under the key and decodes. An operator's packet is the
// operator's own only when it echoes this run's session: a recording of another run never is.
// Those that do not are answered (so that the operator learns the session) and change nothing;
// the answers are rate-limited and never larger than what they answer. The operator that does
// takes over; an operator session taken over before stays out. Within a session, each sequence
// number counts once (ReplayWindow).
class RigLink {
 public:
  enum class Verdict { Unauthenticated, Replayed, Hello, Accepted };
  struct Result {
    Verdict Outcome = Verdict::Unauthenticated;
    size_t ReplySize = 0;  // bytes of the answer written, 0: none
    // Accepted: the operator's timeline plus this is our clock (empty: not known yet).
    std::optional<int64_t> MappingNs;
  };

  RigLink(const RemoteKey& key, uint64_t session, int64_t delayNs)
      : key_(key), session_(session), delayNs_(delayNs) {}

  // One datagram that came at `nowNs`; the answer, if any, goes into `reply` (LinkMaxDatagram
  // bytes) and leaves at once. An accepted packet's payload is Payload().
  Result Receive(const uint8_t* data, size_t size, int64_t nowNs, uint8_t* reply);
  const LinkPayload& Payload() const { return payload_; }
  // The playout's state, told in the answers.
  void SetPlaying(bool playing) { playing_ = playing; }

  uint64_t Unauthenticated() const { return unauthenticated_; }
  uint64_t Replayed() const { return replayed_; }
  const ClockOffset& Clock() const { return clock_; }
  // The largest share of the delay that edges used lately, in thousandths.
  uint16_t UsedPermille(int64_t nowNs) const;

 private:
  // An operator that has not heard this run's session yet: answered, at a bounded rate.
  Result AnswerStranger(const LinkPayload& heard, int64_t nowNs, uint8_t* reply);
  // A new operator session takes over; the one before is retired.
  void TakeOver(uint64_t session);
  void FollowClock(const LinkPayload& heard, int64_t nowNs);
  // The operator's timeline to our clock; notes how much of the delay the new edges used.
  int64_t MapEdges(const LinkPayload& heard, int64_t nowNs);
  size_t Answer(const LinkPayload& heard, int64_t nowNs, uint8_t* reply);
  bool Retired(uint64_t session) const;
  void NoteUsed(int64_t usedNs, int64_t nowNs);

  static constexpr int64_t UsedWindowNs = 5'000'000'000;
  static constexpr int HelloBurst = 20;  // answers to strangers: this many, then 20 a second

  RemoteKey key_;
  uint64_t session_;
  int64_t delayNs_;
  bool playing_ = false;
  uint64_t sequence_ = 0;
  LinkPayload payload_;

  uint64_t peer_ = 0;  // the operator's session, 0: none yet
  ReplayWindow window_;
  std::array<uint64_t, 8> retired_{};
  size_t nextRetired_ = 0;
  ClockOffset clock_;
  std::optional<int64_t> oneWayOffsetNs_;  // until a round trip: their send minus our receive
  bool haveEdgeIndex_ = false;
  uint32_t nextEdgeIndex_ = 0;
  int64_t usedNs_[2] = {0, 0};  // the largest in this window and the one before
  int64_t usedWindowStartNs_ = 0;

  double helloTokens_ = HelloBurst;
  int64_t helloRefillNs_ = 0;
  uint64_t unauthenticated_ = 0;
  uint64_t replayed_ = 0;
};
