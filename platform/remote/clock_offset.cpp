// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/remote/clock_offset.h"

// Keeps recent exchanges in a ring that Exchange fills and the queries search. Implausible times,
// or a round trip above ten seconds, leave the ring as it was. OffsetNs and RoundTripNs both go
// through Best, so they describe the same exchange.
void ClockOffset::Exchange(int64_t ourSendNs, int64_t holdNs, int64_t theirSendNs,
                           int64_t ourReceiveNs) {
  const int64_t roundTrip = ourReceiveNs - ourSendNs - holdNs;
  if (ourSendNs <= 0 || holdNs < 0 || roundTrip < 0 || roundTrip > 10'000'000'000) {
    return;
  }
  // Their receive time is their send time less the hold; the midpoints of the two legs meet.
  const int64_t theirReceiveNs = theirSendNs - holdNs;
  // Sent at 1000, held 200, returned at 5700 and received at 1600: they received at 5500, so (4500
  // + 4100) / 2 = 4300.
  const int64_t offset = ((theirReceiveNs - ourSendNs) + (theirSendNs - ourReceiveNs)) / 2;
  samples_[next_] = {roundTrip, offset};
  next_ = (next_ + 1) % Samples;
  if (count_ < Samples) {
    ++count_;
  }
}

std::optional<ClockOffset::Sample> ClockOffset::Best() const {
  if (count_ == 0) {
    return std::nullopt;
  }
  Sample best = samples_[0];
  for (size_t i = 1; i < count_; ++i) {
    if (samples_[i].RoundTripNs < best.RoundTripNs) {
      best = samples_[i];
    }
  }
  return best;
}

std::optional<int64_t> ClockOffset::OffsetNs() const {
  if (auto best = Best()) {
    return best->OffsetNs;
  }
  return std::nullopt;
}

std::optional<int64_t> ClockOffset::RoundTripNs() const {
  if (auto best = Best()) {
    return best->RoundTripNs;
  }
  return std::nullopt;
}

std::optional<int64_t> ClockOffset::LastRoundTripNs() const {
  if (count_ == 0) {
    return std::nullopt;
  }
  // next_ is the slot to write next; at 0 the latest sample is in slot 127.
  return samples_[(next_ + Samples - 1) % Samples].RoundTripNs;
}
