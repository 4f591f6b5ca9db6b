#include "platform/sound/wav_side_tone.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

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
  std::fseek(file, 0, SEEK_SET);
  std::fwrite("RIFF", 1, 4, file);
  Put32(file, 36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, file);
  Put32(file, 16);
  Put16(file, 1);  // PCM
  Put16(file, 1);  // mono
  Put32(file, sampleRate);
  Put32(file, sampleRate * 2);
  Put16(file, 2);
  Put16(file, 16);
  std::fwrite("data", 1, 4, file);
  Put32(file, dataBytes);
}

}  // namespace

std::unique_ptr<WavSideTone> WavSideTone::Open(const std::string& path, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (!file) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<WavSideTone> tone(new WavSideTone());
  tone->file_ = file;
  WriteHeader(file, SampleRate, 0);
  tone->writer_.Start([raw = tone.get()] { raw->Write(); });
  return tone;
}

WavSideTone::~WavSideTone() {
  writer_.Stop();
  Finish();
}

uint64_t WavSideTone::SampleAt(int64_t timelineNs) {
  if (timelineNs <= 0)
    return 0;
  unsigned __int128 scaled = static_cast<unsigned __int128>(timelineNs) * SampleRate;
  return static_cast<uint64_t>((scaled + 500'000'000) / 1'000'000'000);
}

void WavSideTone::RenderTo(uint64_t sample) {
  int16_t block[1024];
  while (rendered_ < sample) {
    size_t count = 0;
    while (count < 1024 && rendered_ < sample) {
      block[count++] = synth_.Next();
      ++rendered_;
    }
    for (size_t i = 0; i < count; ++i) Put16(file_, static_cast<uint16_t>(block[i]));
  }
}

void WavSideTone::Write() {
  bool stop = false;
  while (!stop) {
    queue_.Wakes().Wait(-1);
    stop = writer_.Stopping();
    ToneQueue::Entry entry;
    while (queue_.Pop(&entry)) {
      // Changes come in time order; one that would go back is placed where rendering stands.
      uint64_t sample = SampleAt(entry.Change.TimelineNs);
      RenderTo(sample);
      synth_.Set(entry.Change.Hz);
    }
  }
}

void WavSideTone::Finish() {
  // The tone's last fall, so that a file never ends in a click.
  while (!synth_.Silent()) RenderTo(rendered_ + 1);
  uint64_t bytes = rendered_ * 2;
  WriteHeader(file_, SampleRate, bytes > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<uint32_t>(bytes));
  std::fclose(file_);
}
