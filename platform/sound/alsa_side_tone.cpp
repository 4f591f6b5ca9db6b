// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/alsa_side_tone.h"

#include <alsa/asoundlib.h>
#include <time.h>

#include <deque>
#include <vector>

#include "platform/edge_timing.h"

namespace {

constexpr unsigned BufferMicroseconds = 4000;

// ALSA's library prints its complaints on standard error; the keyer says failures in its own
// one line instead.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::unique_ptr<AlsaSideTone> AlsaSideTone::Open(const std::string& device, std::string* error) {
  snd_lib_error_set_handler(Quiet);
  snd_pcm_t* pcm = nullptr;
  int result = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
  if (result < 0) {
    *error = "cannot open the sound card " + device + ": " + snd_strerror(result);
    return nullptr;
  }
  result = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, SampleRate,
                              1, BufferMicroseconds);
  if (result < 0) {
    *error = "cannot set up the sound card " + device + ": " + snd_strerror(result);
    snd_pcm_close(pcm);
    return nullptr;
  }
  snd_pcm_uframes_t buffer = 0, period = 0;
  snd_pcm_get_params(pcm, &buffer, &period);
  std::unique_ptr<AlsaSideTone> tone(new AlsaSideTone());
  tone->pcm_ = pcm;
  tone->periodFrames_ = period ? period : 48;
  tone->player_.Start([raw = tone.get()] { raw->Play(); });
  return tone;
}

AlsaSideTone::~AlsaSideTone() {
  player_.Stop();
  snd_pcm_drain(pcm_);
  snd_pcm_close(pcm_);
}

void AlsaSideTone::Play() {
  std::vector<int16_t> period(periodFrames_);
  std::deque<ToneQueue::Entry> waiting;
  bool haveOffset = false;
  int64_t offsetNs = 0;       // CLOCK_MONOTONIC minus timeline, at the least late change seen
  int64_t streamStartNs = 0;  // when the stream's first frame was handed over
  uint64_t written = 0;       // frames handed over since then
  while (!player_.Stopping() || !synth_.Silent()) {
    queue_.Drain();
    ToneQueue::Entry entry;
    while (queue_.Pop(&entry)) {
      int64_t offset = entry.ArrivalNs - entry.Change.TimelineNs;
      if (!haveOffset || offset < offsetNs) {
        offsetNs = offset;
        haveOffset = true;
      }
      waiting.push_back(entry);
    }
    if (player_.Stopping()) {
      waiting.clear();
      synth_.Set(0);
    }

    // Where the period about to be written will sound: after what is still queued in ALSA.
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0)
      delay = 0;
    int64_t periodStartNs =
        MonotonicNs() + static_cast<int64_t>(delay) * 1'000'000'000 / SampleRate;

    for (unsigned long i = 0; i < periodFrames_; ++i) {
      int64_t sampleNs = periodStartNs + static_cast<int64_t>(i) * 1'000'000'000 / SampleRate;
      while (!waiting.empty() &&
             waiting.front().Change.TimelineNs + offsetNs + PlayDelayNs <= sampleNs) {
        synth_.Set(waiting.front().Change.Hz);
        waiting.pop_front();
      }
      period[i] = synth_.Next();
    }
    snd_pcm_sframes_t result = snd_pcm_writei(pcm_, period.data(), periodFrames_);
    if (result < 0) {
      snd_pcm_recover(pcm_, static_cast<int>(result), 1);  // an underrun: start again
      streamStartNs = 0;
      continue;
    }
    // A device that takes samples faster than it plays them (such as "null") must not make this
    // loop spin: stay at most one buffer ahead of the stream's own time.
    int64_t now = MonotonicNs();
    if (streamStartNs == 0) {
      streamStartNs = now;
      written = 0;
    }
    written += static_cast<uint64_t>(result);
    int64_t ahead =
        streamStartNs + static_cast<int64_t>(written * 1'000'000'000 / SampleRate) - now;
    if (ahead > int64_t{BufferMicroseconds} * 1000) {
      timespec pause{0, static_cast<long>(ahead - int64_t{BufferMicroseconds} * 1000)};
      nanosleep(&pause, nullptr);
    }
  }
}
