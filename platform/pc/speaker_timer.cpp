// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/speaker_timer.h"

using namespace pit8254;

void SpeakerTimer::Reset() {
  port61_ = 0;
  accessMode_ = PitAccessLowHigh;
  lowByteNext_ = true;
  pendingLow_ = 0;
  divisor_ = 0;
  reportedSounding_ = false;
  reportedDivisor_ = 0;
}

uint8_t SpeakerTimer::Read(uint16_t port) {
  if (port == SystemControlPort) {
    return port61_ & Port61Control;
  }
  if (port == PitChannel2Port) {
    // Reads give the divisor (the count is not modelled), in the programmed byte order.
    if (accessMode_ == PitAccessLow)
      return static_cast<uint8_t>(divisor_);
    if (accessMode_ == PitAccessHigh)
      return static_cast<uint8_t>(divisor_ >> 8);
    bool low = lowByteNext_;
    lowByteNext_ = !lowByteNext_;
    return low ? static_cast<uint8_t>(divisor_) : static_cast<uint8_t>(divisor_ >> 8);
  }
  return 0xFF;  // channels 0 and 1 and the control port are not readable here
}

void SpeakerTimer::Write(uint16_t port, uint8_t value) {
  if (port == SystemControlPort) {
    port61_ = value;
  } else if (port == PitControlPort) {
    uint8_t channel = value >> PitSelectShift;
    uint8_t access = (value >> PitAccessShift) & PitAccessMask;
    if (channel == PitChannel2 && access != PitAccessLatch) {  // latching is not modelled
      accessMode_ = access;
      lowByteNext_ = true;
    }
  } else if (port == PitChannel2Port) {
    if (accessMode_ == PitAccessLow) {
      divisor_ = value;
    } else if (accessMode_ == PitAccessHigh) {
      divisor_ = static_cast<uint16_t>(value << 8);
    } else if (lowByteNext_) {
      // The new divisor takes effect when both bytes are in, as on the chip.
      pendingLow_ = value;
      lowByteNext_ = false;
    } else {
      divisor_ = static_cast<uint16_t>(value << 8 | pendingLow_);
      lowByteNext_ = true;
    }
  }
  Update();
}

void SpeakerTimer::ConnectSideTone(SideTone* tone) {
  tone_ = tone;
  if (tone_) {
    tone_->Change({timeline_->Since(timeline_->Now), Sounding() ? Hz() : 0.0});
  }
  reportedSounding_ = Sounding();
  reportedDivisor_ = divisor_;
}

void SpeakerTimer::Update() {
  bool sounding = Sounding();
  if (sounding == reportedSounding_ && (!sounding || divisor_ == reportedDivisor_)) {
    return;  // the tick rewrites the divisor every tick; only real changes are sound
  }
  reportedSounding_ = sounding;
  reportedDivisor_ = divisor_;
  if (tone_) {
    tone_->Change({timeline_->Since(timeline_->Now), sounding ? Hz() : 0.0});
  }
}
