#include "platform/pc/speaker_tones.h"

namespace {

constexpr uint16_t TimerChannel2Port = 0x42;
constexpr uint16_t TimerModePort = 0x43;
constexpr uint16_t SystemControlPort = 0x61;  // port B of the PC's system control

constexpr uint8_t SpeakerGates = 0x03;  // bit 0 timer 2 gate, bit 1 speaker data enable
// Timer control word: channel 2, low byte then high byte, mode 3 (square wave), binary.
constexpr uint8_t Channel2SquareWave = 0xB6;
constexpr uint32_t TimerClockHz = 1193180;
constexpr uint16_t LowestToneHz = 18;

}  // namespace

void SpeakerTones::ToneOn(uint16_t hz) {
  if (hz <= LowestToneHz) {
    return;
  }
  const uint16_t divisor = static_cast<uint16_t>(TimerClockHz / hz);
  const uint8_t control = io_.In(SystemControlPort);
  if ((control & SpeakerGates) == 0) {
    io_.Out(SystemControlPort, static_cast<uint8_t>(control | SpeakerGates));
    io_.Out(TimerModePort, Channel2SquareWave);
  }
  io_.Out(TimerChannel2Port, static_cast<uint8_t>(divisor & 0xFF));
  io_.Out(TimerChannel2Port, static_cast<uint8_t>(divisor >> 8));
}

void SpeakerTones::ToneOff() {
  const uint8_t control = io_.In(SystemControlPort);
  io_.Out(SystemControlPort, static_cast<uint8_t>(control & ~SpeakerGates));
}
