// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/speaker_tones.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Records the port accesses; port 61h keeps what was written to it, as the PC's does.
class SpeakerPorts final : public PortIo {
 public:
  explicit SpeakerPorts(uint8_t portB) : portB_(portB) {}

  uint8_t In(uint16_t port) override {
    // The format for reads has a single conversion, so snprintf ignores the 0 passed as the value.
    Log.push_back(Text("in %Xh", port, 0));
    return port == 0x61 ? portB_ : 0xFF;
  }
  void Out(uint16_t port, uint8_t value) override {
    Log.push_back(Text("out %Xh,%02Xh", port, value));
    if (port == 0x61) {
      portB_ = value;
    }
  }
  void DisableInterrupts() override {}
  void EnableInterrupts() override {}

  std::vector<std::string> Log;

 private:
  static std::string Text(const char* format, uint16_t port, uint8_t value) {
    // The longest line, "out FFFFh,FFh", takes 13 characters and the terminator.
    char text[24];
    std::snprintf(text, sizeof text, format, port, value);
    return text;
  }
  uint8_t portB_;
};

using Lines = std::vector<std::string>;

TEST(SpeakerTones, FirstToneSetsUpTimerTwoThenOnlyTheDivisorChanges) {
  SpeakerPorts ports(0x30);
  SpeakerTones tones(ports);
  tones.ToneOn(500);  // 1193180 / 500 = 2386 = 0952h
  tones.ToneOn(800);  // 1491 = 05D3h
  // 30h has both gate bits clear, so the first tone writes 30h | 3 = 33h and programs port 43h.
  // The second reads back 33h and goes straight to the divisor, low byte before high.
  EXPECT_EQ(ports.Log, (Lines{"in 61h", "out 61h,33h", "out 43h,B6h", "out 42h,52h", "out 42h,09h",
                              "in 61h", "out 42h,D3h", "out 42h,05h"}));
}

TEST(SpeakerTones, AnyGateBitSetCountsAsSounding) {
  for (uint8_t portB : {0x01, 0x02, 0x03}) {
    SpeakerPorts ports(portB);
    SpeakerTones tones(ports);
    tones.ToneOn(500);
    EXPECT_EQ(ports.Log, (Lines{"in 61h", "out 42h,52h", "out 42h,09h"})) << int{portB};
  }
}

TEST(SpeakerTones, FrequenciesUpTo18HzChangeNothing) {
  SpeakerPorts ports(0x30);
  SpeakerTones tones(ports);
  tones.ToneOn(0);
  // 1193180 / 18 is 66287, more than a 16-bit divisor can hold, so the call must leave the ports
  // alone, down to the read of 61h.
  tones.ToneOn(18);
  EXPECT_TRUE(ports.Log.empty());
  tones.ToneOn(19);  // 62799 = F54Fh, the largest divisor
  EXPECT_EQ(ports.Log.back(), "out 42h,F5h");
}

TEST(SpeakerTones, ToneOffClearsOnlyTheGateBits) {
  SpeakerPorts ports(0xB7);
  SpeakerTones tones(ports);
  tones.ToneOff();
  // B7h & FCh is B4h: bits 0 and 1 go, the other six stay as read.
  EXPECT_EQ(ports.Log, (Lines{"in 61h", "out 61h,B4h"}));
}

}  // namespace
