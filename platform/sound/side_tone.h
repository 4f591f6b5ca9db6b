// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>

// One change of the speaker: from `TimelineNs` on (nanoseconds on the machine's timeline since
// its first activation) it sounds at `Hz`, or is silent when Hz is 0.
struct ToneChange {
  int64_t TimelineNs = 0;
  double Hz = 0;
};

// Where the PC speaker's sound goes. Change() is called in time order with the machine's
// interrupt lock held, often on the tick thread: it must not block or make device calls.
class SideTone {
 public:
  virtual ~SideTone() = default;
  virtual void Change(const ToneChange& change) = 0;
  // The timeline has come to timelineNs with the tone as it is (a line changed: PTT dropped,
  // say), called as Change is. A recording covers the time up to there.
  virtual void Reach(int64_t /*timelineNs*/) {}
};

// The side-tone that $TORBA_SIDETONE chooses: "alsa" or "alsa:DEVICE" (the sound card),
// "wav:FILE" (the tone rendered to a WAV file on the tick timeline), "console" (the console
// beeper), "none". Without the setting: the default sound card when one opens, else none.
// Which one is used, and any failure, is said in one line on standard error.
std::unique_ptr<SideTone> OpenSideTone();
