// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <thread>

// How long a test waits for something it expects to see: generous, for a loaded CI machine. Every
// wait ends as soon as its condition holds, so the bound costs nothing when all goes well.
constexpr std::chrono::milliseconds WaitBound = std::chrono::seconds(20);

// Polls condition until it holds (true) or the bound has passed (false).
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds bound = WaitBound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) {
      return condition();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
