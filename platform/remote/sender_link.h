// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/line/modem_line.h"
#include "platform/remote/link_packet.h"
#include "platform/remote/replay_window.h"

// The operator's side of the link, as pure logic: it keeps the line's recent edges, says when
// to send and what, and takes the rig's answers for the round trip.
//
// Every packet carries the edges still of use at the rig (those of the rig's playout delay and
// RepeatMarginNs more; of the last second until the rig has said its delay), up to LinkMaxEdges
// and always the latest one, so a lost packet costs nothing while a later one arrives in time. A
// packet leaves at each edge, then every ActiveRepeatNs while the line has moved in the last
// ActiveNs, and every HeartbeatNs at rest.
class SenderLink {
 public:
  static constexpr int64_t ActiveRepeatNs = 10'000'000;
  static constexpr int64_t ActiveNs = 500'000'000;
  static constexpr int64_t HeartbeatNs = 100'000'000;
  static constexpr int64_t RepeatNs = 1'000'000'000;
  static constexpr int64_t RepeatMarginNs = 100'000'000;
  static constexpr int64_t HeardBoundNs = 1'000'000'000;  // the link is down beyond this

  SenderLink(const RemoteKey& key, uint64_t session) : key_(key), session_(session) {}

  // The line's outputs changed to `outputs` at `at`, due at `seenNs` on our clock (an edge
  // posted for its time says it exactly; one put out at once, just after it: the least
  // difference is the timeline's origin).
  void Edge(uint8_t outputs, LineStamp at, int64_t seenNs);
  // When the next packet is due (at once after an edge).
  int64_t NextSendNs() const;
  // Seals the next packet into `out` (LinkMaxDatagram bytes); returns its size.
  size_t Seal(int64_t nowNs, uint8_t* out);
  // A datagram from the rig; false unless it is the rig's, authenticated and new.
  bool Receive(const uint8_t* data, size_t size, int64_t nowNs);

  struct Status {
    bool Up = false;
    int64_t RoundTripNs = 0;    // the latest
    uint16_t UsedPermille = 0;  // of the rig's delay, lately
    uint16_t DelayMs = 0;
    bool Playing = false;
  };
  Status StatusAt(int64_t nowNs) const;
  uint64_t Unauthenticated() const { return unauthenticated_; }
  uint64_t PacketsSent() const { return sequence_; }

 private:
  struct Sent {
    LinkEdge Edge;
    int64_t SeenNs;
  };

  RemoteKey key_;
  uint64_t session_;
  uint64_t sequence_ = 0;
  std::array<Sent, 64> history_{};
  uint32_t edges_ = 0;  // edges so far; the next one's index
  bool originKnown_ = false;
  int64_t originNs_ = 0;
  bool unsent_ = false;
  int64_t lastSendNs_ = 0;
  int64_t lastEdgeNs_ = -ActiveNs;

  uint64_t rigSession_ = 0;
  ReplayWindow window_;
  int64_t rigTxNs_ = 0;     // the rig's latest packet: its send time
  int64_t rigHeardNs_ = 0;  // and when it came
  bool heard_ = false;
  int64_t roundTripNs_ = 0;
  uint16_t usedPermille_ = 0;
  uint16_t delayMs_ = 0;
  bool playing_ = false;
  uint64_t unauthenticated_ = 0;
};

// The operator's one line about the link on standard error: when it comes up or goes down, and
// when its round trip or the share of the delay it uses has changed much, at most every
// QuietNs. Returns the line to say, or empty.
class LinkReporter {
 public:
  static constexpr int64_t QuietNs = 10'000'000'000;
  std::optional<std::string> Report(const SenderLink::Status& status, int64_t nowNs);

 private:
  bool said_ = false;
  bool up_ = false;
  int64_t roundTripMs_ = 0;
  int usedPercent_ = 0;
  int64_t saidNs_ = 0;
};
