// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/remote/link_packet.h"

// The rig end's timing, as pure logic on its own clock (CLOCK_MONOTONIC in the station, a
// virtual clock in tests): it takes the operator's edges as they arrive and gives the line's
// changes at their times.
//
// Each edge is played at its place on the operator's timeline, mapped onto this clock, plus the
// playout delay: so the keying at the rig is the operator's, to the nanosecond, as long as every
// edge arrives in time. The mapping follows the receive side's estimate (Map): at once while the
// line is idle, and only slowly (SlewPerSecondNs) and only while the key is up during keying, so
// that no element changes. An edge that comes after its time is played when it comes and moves
// the rest of the playout later by as much (the element in progress gets longer, none gets
// shorter); that extra delay is given back only once the line has rested for IdleNs.
//
//   silent ──Heard──▶ up ──(nothing heard for SilenceNs)──▶ silent: key up, PTT off, the
//                                                            queue dropped; resynchronise
// After a silence, edges whose time has passed are history: the first one still to come is
// played, and so on. A key held down for KeyLimitNs is let up until the operator's key comes up.
struct PlayoutSettings {
  int64_t DelayNs = 100'000'000;
  int64_t SilenceNs = 400'000'000;
  int64_t KeyLimitNs = 10'000'000'000;
};

enum class PlayoutEvent : uint8_t {
  LinkUp,       // the first packet, or the first after a silence
  LinkLost,     // nothing heard for SilenceNs: the key is up and PTT off
  Late,         // an edge after its time: ValueNs the delay it added
  EdgesMissed,  // edges never arrived: Count of them
  KeyReleased,  // the key was down for KeyLimitNs
};

struct PlayoutNotice {
  PlayoutEvent Event = PlayoutEvent::LinkUp;
  int64_t ValueNs = 0;
  uint32_t Count = 0;
};

struct PlayoutChange {
  uint8_t Outputs = 0;  // LineDtr | LineRts
  int64_t AtNs = 0;     // when, on this clock
  uint64_t Tick = 0;  // the operator's tick of the edge, or after the last one at the nominal rate
};

class Playout {
 public:
  static constexpr int64_t SlewPerSecondNs = 100'000;  // 100 ppm
  static constexpr int64_t IdleNs = 2'000'000'000;
  static constexpr size_t Capacity = 256;
  static constexpr int64_t Never = std::numeric_limits<int64_t>::max();

  explicit Playout(const PlayoutSettings& settings) : settings_(settings) {}

  // The receive side's news, taken at `nowNs` after Run has done all that was due by then.
  // An authenticated packet of the operator has arrived at `nowNs` (told again: no harm).
  void Heard(int64_t nowNs);
  // The operator's timeline plus `mappingNs` is this clock (the receive side's latest estimate).
  void Map(int64_t mappingNs);
  // An edge of that packet.
  void Offer(const LinkEdge& edge, int64_t nowNs);

  // When Run next has something to do (Never: not before news).
  int64_t NextNs() const;
  // Does what is due by `nowNs`; the next change of the line, if one is due. Call until empty.
  std::optional<PlayoutChange> Run(int64_t nowNs);
  bool TakeNotice(PlayoutNotice* notice);

  uint8_t Outputs() const { return outputs_; }
  bool LinkUp() const { return linkUp_; }
  bool Playing() const { return linkUp_ && mapped_; }
  // The delay given to late edges so far and not given back.
  int64_t ShiftNs() const { return shiftNs_; }
  int64_t MappingNs() const { return mapping_; }

 private:
  int64_t DueNs(const LinkEdge& edge) const;
  void Slew(int64_t nowNs);
  void Say(PlayoutEvent event, int64_t valueNs = 0, uint32_t count = 0);
  std::optional<PlayoutChange> Change(uint8_t outputs, int64_t atNs);
  uint64_t TickAt(int64_t atNs) const;

  PlayoutSettings settings_;
  bool linkUp_ = false;
  bool everUp_ = false;
  int64_t lastHeardNs_ = 0;
  bool hasTarget_ = false;
  int64_t target_ = 0;
  bool mapped_ = false;
  int64_t mapping_ = 0;
  int64_t shiftNs_ = 0;
  int64_t lastSlewNs_ = 0;
  bool resync_ = true;  // edges already past are history until one comes in time
  bool lateRun_ = false;

  std::array<LinkEdge, Capacity> queue_{};
  size_t head_ = 0, count_ = 0;
  bool haveIndex_ = false;
  uint32_t nextIndex_ = 0;

  uint8_t wanted_ = 0;   // what the operator's edges say
  uint8_t outputs_ = 0;  // what the line has
  bool keyReleased_ = false;
  int64_t keyDownSinceNs_ = 0;
  bool anyEdge_ = false;
  int64_t lastEdgeNs_ = 0;
  uint64_t lastTick_ = 0;

  std::array<PlayoutNotice, 16> notices_{};
  size_t noticeHead_ = 0, noticeCount_ = 0;
};
