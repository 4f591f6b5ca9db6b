// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A network path of the tests' own, seeded so that every run is the same: a base delay, jitter
// (which reorders packets), loss at random and in bursts, duplication, and a cut after which
// nothing passes. Deliveries() says when (if ever) each packet arrives.

#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

struct ImpairmentSettings {
  int64_t DelayNs = 0;
  int64_t JitterNs = 0;    // each packet: the delay plus a uniform 0..JitterNs
  double Loss = 0;         // each packet alone
  double BurstChance = 0;  // a packet starts a burst of loss
  int64_t BurstNs = 0;     // that lasts this long
  double Duplicate = 0;    // a packet arrives twice (each with its own jitter)
  std::vector<std::pair<int64_t, int64_t>> Outages;     // [from, to): nothing passes
  int64_t CutNs = std::numeric_limits<int64_t>::max();  // from here on nothing passes
  uint32_t Seed = 1;
};

class Impairment {
 public:
  explicit Impairment(const ImpairmentSettings& settings)
      : settings_(settings), random_(settings.Seed) {}

  std::vector<int64_t> Deliveries(int64_t sentNs) {
    std::vector<int64_t> arrivals;
    const bool lost = Chance(settings_.Loss);
    if (Chance(settings_.BurstChance)) {
      burstEndNs_ = sentNs + settings_.BurstNs;
    }
    const bool duplicated = Chance(settings_.Duplicate);
    if (lost || sentNs < burstEndNs_ || sentNs >= settings_.CutNs) {
      return arrivals;
    }
    for (const auto& [from, to] : settings_.Outages) {
      if (sentNs >= from && sentNs < to) {
        return arrivals;
      }
    }
    arrivals.push_back(sentNs + settings_.DelayNs + Jitter());
    if (duplicated) {
      arrivals.push_back(sentNs + settings_.DelayNs + Jitter());
    }
    return arrivals;
  }

 private:
  bool Chance(double p) {
    return p > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < p;
  }
  int64_t Jitter() {
    return settings_.JitterNs > 0
               ? std::uniform_int_distribution<int64_t>(0, settings_.JitterNs)(random_)
               : 0;
  }

  ImpairmentSettings settings_;
  std::mt19937_64 random_;
  int64_t burstEndNs_ = std::numeric_limits<int64_t>::min();
};
