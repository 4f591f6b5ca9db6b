// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "platform/sound/side_tone.h"
#include "platform/sound/tone_queue.h"

// The side-tone on the console's beeper: KIOCSOUND takes the PC timer's divisor, as the
// speaker itself does. The ioctl runs on the object's own thread.
class ConsoleSideTone : public SideTone {
 public:
  // Empty, with the reason in *error, when no console lets the program sound its beeper.
  static std::unique_ptr<ConsoleSideTone> Open(std::string* error);
  ~ConsoleSideTone() override;

  void Change(const ToneChange& change) override { queue_.Push(change); }

 private:
  ConsoleSideTone() = default;
  void Sound();

  int fd_ = -1;
  ToneQueue queue_;
  WakeableThread sounder_{queue_.Wakes()};
};
