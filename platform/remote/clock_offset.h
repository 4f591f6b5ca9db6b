// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The other end's clock against ours, from round trips: each sample is one exchange (our send
// time, their receive and send times, our receive time), which gives a round trip and an offset
// that is wrong by at most half of what the round trip has above the path's least. So the
// estimate is the offset of the quickest exchange among the recent ones: jitter that delays
// packets does not move it, and a drifting clock is followed as old samples leave.
class ClockOffset {
 public:
  static constexpr size_t Samples = 128;

  // One exchange: we sent at `ourSendNs`, they held it for `holdNs` and sent back at
  // `theirSendNs` (their clock), we received at `ourReceiveNs`. Ignored when not plausible.
  void Exchange(int64_t ourSendNs, int64_t holdNs, int64_t theirSendNs, int64_t ourReceiveNs);
  // Their clock minus ours, from the quickest recent exchange; empty before the first.
  std::optional<int64_t> OffsetNs() const;
  // The quickest recent round trip, and the latest.
  std::optional<int64_t> RoundTripNs() const;
  std::optional<int64_t> LastRoundTripNs() const;
  void Reset() { count_ = 0, next_ = 0; }

 private:
  struct Sample {
    int64_t RoundTripNs;
    int64_t OffsetNs;
  };
  std::optional<Sample> Best() const;

  std::array<Sample, Samples> samples_{};
  size_t count_ = 0;
  size_t next_ = 0;
};
