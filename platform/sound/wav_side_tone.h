// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/recording_file.h"
#include "platform/sound/side_tone.h"
#include "platform/sound/tone_queue.h"
#include "platform/sound/tone_synth.h"

// Renders the side-tone into a WAV file (mono, 16 bit, 48 kHz) on the tick timeline: sample n
// is at n / 48000 s after the machine's first activation, and every change starts at the sample
// nearest its time; the file goes on up to the last change of the lines as well (PTT released),
// so that it ends where the transmission does. A writer thread does the rendering and the file I/O.
// The header's sizes are brought up to date after every batch, so that what was recorded plays even
// when the keyer is killed; destroying the object renders the last fall to silence. The first write
// that fails (a full disk) is said in one notice, and the recording stops there.
class WavSideTone : public SideTone {
 public:
  static constexpr uint32_t SampleRate = 48000;

  // Empty, with the reason in *error, when the file cannot be written (or is no file, see
  // OpenRecordingFile).
  static std::unique_ptr<WavSideTone> Open(const std::string& path, std::string* error);
  ~WavSideTone() override;

  void Change(const ToneChange& change) override {
    hz_ = change.Hz;
    queue_.Push(change);
  }
  // The silence (or the tone) goes on in the file up to there.
  void Reach(int64_t timelineNs) override { queue_.Push({timelineNs, hz_}); }

  // The sample at which a change at `timelineNs` takes effect.
  static uint64_t SampleAt(int64_t timelineNs);

 private:
  WavSideTone() = default;
  void Write();
  void RenderTo(uint64_t sample);
  void Finish();
  void WritePending();
  // Writes what was rendered and the sizes that cover it.
  void Commit();

  std::FILE* file_ = nullptr;
  std::unique_ptr<RecordingErrors> errors_;
  std::vector<uint8_t> pending_;  // rendered samples not written yet
  ToneQueue queue_;
  double hz_ = 0;  // the tone as the last change left it, on the side that calls Change
  ToneSynth synth_{SampleRate};
  uint64_t rendered_ = 0;
  uint64_t committed_ = 0;  // the samples the header covers
  WakeableThread writer_{queue_.Wakes()};
};
