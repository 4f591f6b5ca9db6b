// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/wav_side_tone.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Rendered samples waiting for the file, at most (some 0.7 s).
constexpr size_t PendingBound = 64 << 10;

// Shifting the bytes out puts the lowest first on any machine, as WAV requires.
void Put32(std::FILE* file, uint32_t value) {
  uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  std::fwrite(bytes, 1, 4, file);
}

void Put16(std::FILE* file, uint16_t value) {
  uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  std::fwrite(bytes, 1, 2, file);
}

// The 44-byte header of a PCM WAV file; the sizes are filled in when the file is finished.
void WriteHeader(std::FILE* file, uint32_t sampleRate, uint32_t dataBytes) {
  // The header is written again over the old one, which leaves the file position just behind it;
  // WritePending therefore seeks to the end before it adds samples.
  std::fseek(file, 0, SEEK_SET);
  std::fwrite("RIFF", 1, 4, file);
  // The RIFF size leaves out its own first 8 bytes: 36 more header bytes and the data, so one
  // second of sound (96000 bytes) gives 96036.
  Put32(file, 36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, file);
  Put32(file, 16);
  Put16(file, 1);  // PCM
  Put16(file, 1);  // mono
  Put32(file, sampleRate);
  // Bytes per second, then the bytes of one sample and its bits.
  Put32(file, sampleRate * 2);
  Put16(file, 2);
  Put16(file, 16);
  std::fwrite("data", 1, 4, file);
  Put32(file, dataBytes);
}

}  // namespace

std::unique_ptr<WavSideTone> WavSideTone::Open(const std::string& path, std::string* error) {
  std::string reason;
  std::FILE* file = OpenRecordingFile(path, &reason);
  if (!file) {
    *error = "cannot write " + path + ": " + reason;
    return nullptr;
  }
  // An empty but complete header is flushed at once, so that a file that cannot be written is
  // found while the caller can still be told.
  WriteHeader(file, SampleRate, 0);
  // Cleared so that an older error is not reported as this one; if the failure sets none, EIO is
  // named.
  errno = 0;
  if (std::fflush(file) != 0 || std::ferror(file)) {
    *error = "cannot write " + path + ": " + std::strerror(errno ? errno : EIO);
    std::fclose(file);
    return nullptr;
  }
  // The object is made only once the file is good, because its destructor uses file_ and errors_
  // untested. The thread starts last for the same reason: Write needs both.
  std::unique_ptr<WavSideTone> tone(new WavSideTone());
  tone->file_ = file;
  tone->errors_ = std::make_unique<RecordingErrors>("the side-tone", path);
  tone->writer_.Start([raw = tone.get()] { raw->Write(); });
  return tone;
}

WavSideTone::~WavSideTone() {
  // The thread must be joined first: Finish uses the synth, the pending bytes and the file, which
  // no lock protects.
  writer_.Stop();
  Finish();
}

uint64_t WavSideTone::SampleAt(int64_t timelineNs) {
  if (timelineNs <= 0)
    return 0;
  // In 64 bits, even unsigned, this product would overflow after about 4.4 days of timeline.
  unsigned __int128 scaled = static_cast<unsigned __int128>(timelineNs) * SampleRate;
  // Adding half a second's worth rounds to the nearest sample: 11000 ns is 0.528 of a sample and
  // gives 1, 10000 ns is 0.48 and gives 0.
  return static_cast<uint64_t>((scaled + 500'000'000) / 1'000'000'000);
}

// Renders up to, but not including, the given sample with the tone as last set; a sample already
// passed renders nothing.
void WavSideTone::RenderTo(uint64_t sample) {
  int16_t block[1024];
  while (rendered_ < sample) {
    size_t count = 0;
    while (count < 1024 && rendered_ < sample) {
      block[count++] = synth_.Next();
      ++rendered_;
    }
    for (size_t i = 0; i < count; ++i) {
      pending_.push_back(static_cast<uint8_t>(block[i]));
      pending_.push_back(static_cast<uint8_t>(static_cast<uint16_t>(block[i]) >> 8));
    }
    if (pending_.size() >= PendingBound) {
      WritePending();  // a long pause goes out as it is rendered
    }
  }
}

void WavSideTone::Write() {
  bool stop = false;
  while (!stop) {
    queue_.Wakes().Wait(-1);
    // Read before the queue is emptied, so that changes pushed before the stop still get a last
    // pass.
    stop = writer_.Stopping();
    ToneQueue::Entry entry;
    while (queue_.Pop(&entry)) {
      // Changes come in time order; one that would go back is placed where rendering stands.
      uint64_t sample = SampleAt(entry.Change.TimelineNs);
      // The old tone fills the time up to the change before the new one is set. An entry from
      // Reach repeats the current tone, so it only lengthens the file.
      RenderTo(sample);
      synth_.Set(entry.Change.Hz);
    }
    Commit();
  }
}

void WavSideTone::WritePending() {
  if (!pending_.empty() && !errors_->Failed()) {
    std::fseek(file_, 0, SEEK_END);
    std::fwrite(pending_.data(), 1, pending_.size(), file_);
  }
  // Cleared after a failure too, or the buffer would grow for as long as the keyer runs.
  pending_.clear();
}

void WavSideTone::Commit() {
  WritePending();
  // The samples are flushed before the header that counts them is rewritten, so a kill in between
  // leaves sizes too small rather than too large.
  if (errors_->Failed() || !errors_->Flush(file_) || rendered_ == committed_) {
    return;
  }
  committed_ = rendered_;
  const uint64_t bytes = rendered_ * 2;
  WriteHeader(file_, SampleRate, bytes > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<uint32_t>(bytes));
  errors_->Flush(file_);
}

void WavSideTone::Finish() {
  // The tone's last fall, so that a file never ends in a click.
  while (!synth_.Silent()) RenderTo(rendered_ + 1);
  Commit();
  std::fclose(file_);
}
