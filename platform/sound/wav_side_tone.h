#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/sound/side_tone.h"
#include "platform/sound/tone_queue.h"
#include "platform/sound/tone_synth.h"

// Renders the side-tone into a WAV file (mono, 16 bit, 48 kHz) on the tick timeline: sample n
// is at n / 48000 s after the machine's first activation, and every change starts at the sample
// nearest its time. A writer thread does the rendering and the file I/O; the file is complete
// when the object is destroyed, which renders the last fall to silence.
class WavSideTone : public SideTone {
 public:
  static constexpr uint32_t SampleRate = 48000;

  // Empty, with the reason in *error, when the file cannot be written.
  static std::unique_ptr<WavSideTone> Open(const std::string& path, std::string* error);
  ~WavSideTone() override;

  void Change(const ToneChange& change) override { queue_.Push(change); }

  // The sample at which a change at `timelineNs` takes effect.
  static uint64_t SampleAt(int64_t timelineNs);

 private:
  WavSideTone() = default;
  void Write();
  void RenderTo(uint64_t sample);
  void Finish();

  std::FILE* file_ = nullptr;
  ToneQueue queue_;
  ToneSynth synth_{SampleRate};
  uint64_t rendered_ = 0;
  WakeableThread writer_{queue_.Wakes()};
};
