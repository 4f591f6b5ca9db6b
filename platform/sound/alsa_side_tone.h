// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "platform/sound/side_tone.h"
#include "platform/sound/tone_queue.h"
#include "platform/sound/tone_synth.h"

typedef struct _snd_pcm snd_pcm_t;

// The side-tone on a sound card through ALSA: a playback thread keeps a short buffer filled
// (about 4 ms) and places every change at the sample of its time on the tick timeline, a fixed
// PlayDelayNs after it, so that the spacing of the edges is exact whatever the tick's lateness.
class AlsaSideTone : public SideTone {
 public:
  static constexpr uint32_t SampleRate = 48000;
  static constexpr int64_t PlayDelayNs = 6'000'000;

  // Empty, with ALSA's reason in *error, when the device does not open.
  static std::unique_ptr<AlsaSideTone> Open(const std::string& device, std::string* error);
  ~AlsaSideTone() override;

  void Change(const ToneChange& change) override { queue_.Push(change); }

 private:
  AlsaSideTone() = default;
  void Play();

  snd_pcm_t* pcm_ = nullptr;
  unsigned long periodFrames_ = 0;
  ToneQueue queue_;
  ToneSynth synth_{SampleRate};
  WakeableThread player_{queue_.Wakes()};
};
