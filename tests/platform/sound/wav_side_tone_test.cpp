// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/wav_side_tone.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "keyer/engine/keyer_state.h"
#include "keyer/engine/keyer_tick.h"
#include "keyer/engine/timebase.h"
#include "platform/line/modem_line.h"
#include "platform/notice.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker_tones.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

using namespace std::chrono_literals;

namespace {

// Records the key's runs as (first tick down, first tick up), and the tick PTT last dropped.
struct KeyRecorder : ModemLine {
  // Compares each edge with the levels left by the one before, so an edge that changes only one
  // line adds nothing to the record of the other. The old levels must be read before they are
  // overwritten.
  void Post(const LineEdge& edge) override {
    if (Ptt && !(edge.Outputs & LineRts))
      PttOff = edge.At.Tick;
    Ptt = edge.Outputs & LineRts;
    bool down = edge.Outputs & LineDtr;
    if (down && !KeyDown)
      Downs.push_back(edge.At.Tick);
    if (!down && KeyDown)
      Ups.push_back(edge.At.Tick);
    KeyDown = down;
  }
  uint8_t Inputs(LineStamp) override { return LineInputsIdle; }
  bool KeyDown = false;
  // Downs[i] and Ups[i] bound the same key-down run, provided the key ends up.
  std::vector<uint64_t> Downs, Ups;
  bool Ptt = false;
  uint64_t PttOff = 0;
};

struct Wav {
  uint32_t SampleRate = 0;
  uint16_t Channels = 0, Bits = 0;
  std::vector<int16_t> Samples;
};

// Reads a WAV file with the plain 44-byte header. A short or different file gives a Wav of zeros,
// which the caller's check of the sample rate then catches.
Wav ReadWav(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
  Wav wav;
  if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVEfmt ", 8) != 0 ||
      std::memcmp(bytes.data() + 36, "data", 4) != 0) {
    return wav;
  }
  // Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble;
  // the little-endian fields are taken in the host's byte order.
  auto u32 = [&](size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
  };
  std::memcpy(&wav.Channels, bytes.data() + 22, 2);
  wav.SampleRate = u32(24);
  std::memcpy(&wav.Bits, bytes.data() + 34, 2);
  uint32_t dataBytes = u32(40);
  // The RIFF size leaves out its own first 8 bytes, so a 44-byte header adds 36 to the data.
  EXPECT_EQ(u32(4), 36 + dataBytes);
  EXPECT_EQ(bytes.size(), 44 + dataBytes);
  wav.Samples.resize(dataBytes / 2);
  std::memcpy(wav.Samples.data(), bytes.data() + 44, dataBytes);
  return wav;
}

TEST(WavSideToneTest, ToneSegmentsMatchTheKeyedSegmentsToTheSample) {
  TempFolder folder;
  std::string path = folder.Path() + "/paris.wav";
  KeyerState state;
  ApplyInstallSettings(state, {});
  KeyRecorder key;
  {
    std::string error;
    // The tone and the machine live only in this block, so both are gone before the file is read.
    // The machine is declared later and so destroyed first, while the tone connected to it still
    // exists.
    auto tone = WavSideTone::Open(path, &error);
    ASSERT_TRUE(tone) << error;
    Machine machine(Machine::TimeSource::Virtual);
    SpeakerTones speaker(machine.Io());
    machine.ConnectLine(1, key);
    machine.ConnectSideTone(*tone);
    // The keyer's tick runs as the handler of this vector, so key edges and speaker changes come
    // from the same ticks.
    machine.SetInterruptVector(0x0C, [&] { KeyerTick(state, machine.Io(), speaker); });

    const char text[] = "PARIS";
    state.InputText.Length = 5;
    // Copies the five letters without the terminating zero; the length is kept separately.
    std::memcpy(state.InputText.Chars, text, 5);
    state.LoadPending = 1;
    ActivateTimebase(state, machine.Io());
    machine.RunFor(10s);
  }
  // The marks add up as 4 + 2 + 3 + 2 + 3 = 14.
  ASSERT_EQ(key.Downs.size(), 14u);  // .--. .- .-. .. ...
  ASSERT_EQ(key.Ups.size(), 14u);

  Wav wav = ReadWav(path);
  ASSERT_EQ(wav.SampleRate, 48000u);
  ASSERT_EQ(wav.Channels, 1);
  ASSERT_EQ(wav.Bits, 16);

  // 48000 Hz is 25 samples per tick: each segment starts and ends at its tick's sample. The
  // reference is the same tone, switched at exactly those samples.
  ToneSynth reference(48000);
  // The inner division drops its fraction, as a whole-number timer divisor does. For 700 Hz the
  // divisor is 1704 and the tone really 700.22 Hz; using 700 would drift away from the recording.
  const double hz = 1193180.0 / (1193180 / state.ToneHz);
  std::vector<int16_t> expected;
  for (size_t segment = 0; segment < key.Downs.size(); ++segment) {
    while (expected.size() < key.Downs[segment] * 25) expected.push_back(reference.Next());
    // Switched only after the samples before the key-down are produced: a key-down at tick 10
    // takes effect at sample 250.
    reference.Set(hz);
    while (expected.size() < key.Ups[segment] * 25) expected.push_back(reference.Next());
    // The fall begins at the key-up's sample, so its ramp lies in the gap that the next round
    // fills.
    reference.Set(0);
  }
  while (!reference.Silent()) expected.push_back(reference.Next());
  // Then silence up to PTT's release, where the transmission ends: a decoder sees the last
  // character end.
  ASSERT_GT(key.PttOff, key.Ups.back());
  while (expected.size() < key.PttOff * 25) expected.push_back(0);
  ASSERT_EQ(wav.Samples.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(wav.Samples[i], expected[i]) << "sample " << i << " (tick " << i / 25 << ")";
  }
  // Silence up to the first key-down, a tone right after it.
  size_t first = key.Downs[0] * 25;
  for (size_t i = 0; i < first; ++i) ASSERT_EQ(wav.Samples[i], 0) << i;
  int loudest = 0;
  // 480 samples are 10 ms, long enough to pass the 5 ms rise and reach full level, about 16383.
  for (size_t i = first; i < first + 480; ++i)
    loudest = std::max(loudest, std::abs(int(wav.Samples[i])));
  EXPECT_GT(loudest, 16000);
}

TEST(WavSideToneTest, SampleOfAChangeIsTheNearestToItsTime) {
  struct Case {
    int64_t Ns;
    // One sample lasts 20833.3 ns, so the rounding point is at 10416.7 ns: 10416 gives sample 0
    // and 10417 gives 1. Times before zero count as sample 0.
    uint64_t Sample;
  } cases[] = {{-5, 0}, {0, 0}, {10'416, 0}, {10'417, 1}, {520'833, 25}, {1'000'000'000, 48000}};
  for (const Case& c : cases) EXPECT_EQ(WavSideTone::SampleAt(c.Ns), c.Sample) << c.Ns;
}

// The sizes a WAV file's header gives: the RIFF chunk's and the data's.
std::pair<uint32_t, uint32_t> HeaderSizes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // Zeroed so that a file that is missing or still too short reads as having no data, which lets
  // the caller poll before the recorder has created it.
  char header[44] = {};
  file.read(header, sizeof header);
  uint32_t riff = 0, data = 0;
  std::memcpy(&riff, header + 4, 4);
  std::memcpy(&data, header + 40, 4);
  return {riff, data};
}

TEST(WavSideToneTest, AKeyerKilledWhileItRecordsLeavesAFileThatPlaysWhatWasRecorded) {
  TempFolder folder;
  const std::string path = folder.Path() + "/killed.wav";
  pid_t recorder = fork();
  if (recorder == 0) {
    std::string error;
    auto tone = WavSideTone::Open(path, &error);
    // Runs until killed; it ends by itself only when the file could not be opened.
    for (int64_t n = 0; tone; ++n) {
      // Each change moves the sound's time on by 50 ms but takes about 1 ms of real time, so a
      // second of sound needs some 20 changes.
      tone->Change({n * 50'000'000, n % 2 ? 0.0 : 600.0});  // 50 ms dots
      usleep(1000);
    }
    // Leaves without running the test framework's exit work in the forked copy.
    _exit(1);
  }
  // Must hold before the kill below: with a pid of -1, kill would signal every process it may
  // reach.
  ASSERT_GT(recorder, 0);
  EXPECT_TRUE(WaitUntil([&] { return HeaderSizes(path).second >= 2 * WavSideTone::SampleRate; }))
      << "a second of sound recorded";
  // SIGKILL cannot be caught, so no destructor gets to complete the header; it has to be right
  // already.
  kill(recorder, SIGKILL);
  // Once the child is reaped nothing writes to the file any more, and the sizes below are stable.
  waitpid(recorder, nullptr, 0);

  const auto [riff, data] = HeaderSizes(path);
  EXPECT_EQ(riff, 36 + data);
  EXPECT_EQ(data % 2, 0u);
  EXPECT_GE(data, 2 * WavSideTone::SampleRate);
  // The file may be longer than the header says, since sound can be written before the header
  // counts it.
  EXPECT_LE(44 + data, std::filesystem::file_size(path)) << "the header covers only what is there";
}

TEST(WavSideToneTest, AFullDeviceIsRefusedAtOpenWithItsReason) {
  std::string error;
  // On Linux each write to this device fails for lack of space, so Open must already write and
  // check the result.
  EXPECT_EQ(WavSideTone::Open("/dev/full", &error), nullptr);
  EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
}

TEST(OpenSideToneTest, ChoosesBySettingAndSaysWhatItUses) {
  NameNotices("torba");  // as the keyer names them
  TempFolder folder;
  struct Case {
    std::string Setting;
    std::string Notice;
  } cases[] = {
      {"none", "torba: no side-tone\n"},
      {"alsa:null", "torba: side-tone on the sound card null\n"},  // ALSA's sink, no card
      {"wav:" + folder.Path() + "/t.wav", "torba: side-tone into " + folder.Path() + "/t.wav\n"},
      {"wav:/nonexistent/t.wav",
       "torba: no side-tone: cannot write /nonexistent/t.wav: No such file or directory\n"},
      {"beep",
       "torba: no side-tone: TORBA_SIDETONE=beep is not alsa[:DEVICE], wav:FILE, console "
       "or none\n"},
  };
  for (const Case& c : cases) {
    setenv("TORBA_SIDETONE", c.Setting.c_str(), 1);
    testing::internal::CaptureStderr();
    std::unique_ptr<SideTone> tone = OpenSideTone();
    std::string notice = testing::internal::GetCapturedStderr();
    // A setting that fails or is not understood still gives an object, so callers need no null
    // check.
    ASSERT_TRUE(tone) << c.Setting;
    // These calls come after the capture has ended, so only what OpenSideTone itself says is
    // compared.
    tone->Change({0, 600});
    tone->Change({5'000'000, 0});
    EXPECT_EQ(notice, c.Notice);
  }
  // The variable belongs to the whole process and would otherwise reach later tests.
  unsetenv("TORBA_SIDETONE");
  EXPECT_TRUE(std::filesystem::exists(folder.Path() + "/t.wav"));
}

}  // namespace
