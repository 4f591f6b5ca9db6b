// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keyer-box host protocol that loggers speak to a serial keyer chip: one-byte commands with
// their arguments, text to key, and the bytes the box answers. BoxHost reads the host's byte
// stream and turns it into calls of BoxKeying (what the keyer behind it does) and answer bytes;
// it keeps the host's settings in the chip's own units. It is pure logic: no time, no I/O.
//
// The stream, byte by byte (every byte has a meaning, none is refused):
//
//   00 sub args...   admin command: host open (answers the version) and close, echo test,
//                    reset, and the chip's diagnostics, answered with plausible values
//   01..17 args...   immediate command, in effect at once
//   18..1F args...   buffered command, in effect at its point in the text
//   20..7F           a character to key, in the buffer (letters in either case)
//   80..FF           not a command; ignored
//
// Commands other than the admin ones are read whole while the host is closed, so the stream
// stays in step, but they change nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The version byte that host open answers: the second-generation chip, whose commands every
// logger knows.
constexpr uint8_t BoxVersion = 23;

// Admin commands (after 00).
enum BoxAdmin : uint8_t {
  BoxCalibrate = 0x00,  // one argument byte, no effect
  BoxReset = 0x01,
  BoxHostOpen = 0x02,
  BoxHostClose = 0x03,
  BoxEchoTest = 0x04,
  BoxPaddleA2d = 0x05,
  BoxSpeedA2d = 0x06,
  BoxGetValues = 0x07,
  BoxGetCal = 0x09,
  BoxWk1Mode = 0x0A,
  BoxWk2Mode = 0x0B,
  BoxDumpEeprom = 0x0C,
  BoxLoadEeprom = 0x0D,  // 256 argument bytes
  BoxSendMessage = 0x0E,
  BoxLoadX1Mode = 0x0F,
  BoxSetLowBaud = 0x11,
  BoxSetHighBaud = 0x12,
  BoxRttyRegisters = 0x13,  // two argument bytes
  BoxWk3Mode = 0x14,
  BoxReadVcc = 0x15,
  BoxLoadX2Mode = 0x16,
  BoxGetMinorRevision = 0x17,
  BoxGetIcType = 0x18,
  BoxSidetoneVolume = 0x19,
};

// Immediate and buffered commands.
enum BoxCommand : uint8_t {
  BoxAdminPrefix = 0x00,
  BoxSidetone = 0x01,
  BoxSetWpm = 0x02,
  BoxSetWeight = 0x03,
  BoxPttTimes = 0x04,
  BoxSpeedPotSetup = 0x05,
  BoxPause = 0x06,
  BoxGetSpeedPot = 0x07,
  BoxBackspace = 0x08,
  BoxPinConfig = 0x09,
  BoxClearBuffer = 0x0A,
  BoxKeyImmediate = 0x0B,
  BoxHscw = 0x0C,
  BoxFarnsworth = 0x0D,
  BoxModeRegister = 0x0E,
  BoxLoadDefaults = 0x0F,  // 15 argument bytes
  BoxFirstExtension = 0x10,
  BoxKeyCompensation = 0x11,
  BoxPaddleSwitchpoint = 0x12,
  BoxNull = 0x13,
  BoxSoftwarePaddle = 0x14,
  BoxRequestStatus = 0x15,
  BoxPointer = 0x16,  // one argument byte, and one more unless it is 0
  BoxRatio = 0x17,
  BoxBufferedPtt = 0x18,
  BoxKeyBuffered = 0x19,
  BoxWait = 0x1A,
  BoxMerge = 0x1B,  // two argument bytes
  BoxBufferedSpeed = 0x1C,
  BoxBufferedHscw = 0x1D,
  BoxCancelBufferedSpeed = 0x1E,
  BoxBufferedNop = 0x1F,
};

// The status byte: 110 in the top bits, then these.
constexpr uint8_t BoxStatusTag = 0xC0;
constexpr uint8_t BoxStatusWait = 0x10;     // a buffered wait or key-down is running
constexpr uint8_t BoxStatusKeyDown = 0x08;  // key down by key immediate (first-generation mode)
constexpr uint8_t BoxStatusBusy = 0x04;     // sending, or text waiting to be sent
constexpr uint8_t BoxStatusBreakIn = 0x02;  // the paddle is keying
constexpr uint8_t BoxStatusXoff = 0x01;     // the buffer is more than two thirds full
// A speed pot byte: 10 in the top bits, the pot's wpm above its minimum in the low six.
constexpr uint8_t BoxPotTag = 0x80;

// The software paddle's contacts, closed when set.
constexpr uint8_t BoxSoftwareDit = 0x01;
constexpr uint8_t BoxSoftwareDah = 0x02;

// Mode register bits.
constexpr uint8_t BoxModePaddleWatchdogOff = 0x80;
constexpr uint8_t BoxModePaddleEcho = 0x40;
constexpr uint8_t BoxModeKeyerMode = 0x30;  // iambic B, iambic A, ultimatic, bug
constexpr uint8_t BoxModePaddleSwap = 0x08;
constexpr uint8_t BoxModeSerialEcho = 0x04;
constexpr uint8_t BoxModeAutospace = 0x02;
constexpr uint8_t BoxModeContestSpacing = 0x01;

// What the box's buffer holds: a character to key is its own code (20h-7Fh, letters in upper
// case); the buffered commands are the codes below with their argument bytes.
enum BoxItem : uint8_t {
  BoxItemSpeed = 0x01,        // wpm: the speed from here on
  BoxItemCancelSpeed = 0x02,  // back to the speed the host set at once
  BoxItemPtt = 0x03,          // 1 on, 0 off: PTT held from here on, or released
  BoxItemKeyDown = 0x04,      // seconds: key down that long
  BoxItemWait = 0x05,         // seconds: key up that long
  BoxItemMerge = 0x06,        // two characters keyed as one, with no pause between them
};

// Argument bytes of a buffer item, after its code.
int BoxItemArguments(uint8_t item);

// The host's settings in the chip's units, as load defaults lists them.
struct BoxSettings {
  uint8_t ModeRegister = BoxModeSerialEcho;
  uint8_t Wpm = 0;       // 0: the speed pot's
  uint8_t Sidetone = 5;  // frequency code, 4000 / code Hz; bit 7: paddle only
  uint8_t Weight = 50;   // 10..90, 50 normal
  uint8_t LeadIn = 0;    // PTT lead, 10 ms
  uint8_t Tail = 0;      // PTT tail, 10 ms
  uint8_t MinWpm = 10;   // the speed pot's range
  uint8_t WpmRange = 25;
  uint8_t FirstExtension = 0;   // ms
  uint8_t KeyCompensation = 0;  // ms
  uint8_t FarnsworthWpm = 0;    // 0: off
  uint8_t PaddleSwitchpoint = 50;
  uint8_t Ratio = 50;  // dah to dit 3 * Ratio / 50
  uint8_t PinConfig = 5;
  uint8_t LeadSet = 0;  // the host has set the PTT lead (a lead of 0 too)
};

// What the protocol asks of the keyer behind it. Each call is one change, made at once.
class BoxKeying {
 public:
  virtual ~BoxKeying() = default;

  virtual void HostOpen(bool open) = 0;  // closing ends the host's keying
  // A setting that maps to the keyer's own changed (speed, weighting, ratio, PTT times,
  // side-tone, mode register, pot range); all of them are passed each time.
  virtual void Settings(const BoxSettings& settings) = 0;
  // Queues buffer items whole; false when they do not fit (the box drops them).
  virtual bool Buffer(std::string_view items) = 0;
  virtual void Backspace() = 0;  // drops the last item not yet taken up
  virtual void Clear() = 0;      // buffer emptied, keying stopped, PTT off
  virtual void Pause(bool paused) = 0;
  virtual void KeyImmediate(bool down) = 0;
  // The host's paddle contacts held from now on: BoxSoftwareDit, BoxSoftwareDah, 0 both open.
  virtual void SoftwarePaddle(uint8_t contacts) = 0;
  // Status bits (without the tag) and the keyer's speed, which the speed pot reads.
  virtual uint8_t Status() const = 0;
  virtual int KeyerWpm() const = 0;
};

class BoxHost {
 public:
  explicit BoxHost(BoxKeying& keying) : keying_(keying) {}

  // Takes one byte from the host; the answer goes to the end of `answer`.
  void Feed(uint8_t byte, std::string& answer);
  void Feed(std::string_view bytes, std::string& answer);

  bool Open() const { return open_; }
  const BoxSettings& Settings() const { return settings_; }
  bool FirstGenerationMode() const { return wk1Mode_; }
  // Host opens so far: a logger opening the port anew begins with one.
  int Opens() const { return opens_; }
  // The speed pot byte for a speed (the keyer's by default), within the range the host set.
  uint8_t PotByte() const { return PotByte(keying_.KeyerWpm()); }
  uint8_t PotByte(int wpm) const;
  // The status byte for status bits (the keyer's by default), as the host's mode shows them.
  uint8_t StatusByte() const { return StatusByte(keying_.Status()); }
  uint8_t StatusByte(uint8_t bits) const;

 private:
  void Run(std::string& answer);
  void RunAdmin(std::string& answer);
  void RunBuffered();
  void ApplyDefaults(const uint8_t* values);
  void Reset();

  BoxKeying& keying_;
  BoxSettings settings_;
  bool open_ = false;
  bool wk1Mode_ = false;
  int opens_ = 0;
  // The command being read: its bytes so far and how many it has in all.
  uint8_t command_[17] = {};
  int have_ = 0;
  int need_ = 0;
  int eepromLeft_ = 0;  // bytes of a load EEPROM still to pass by
};

// Key-down time of a dash in units, for a dot of dotUnits units and the ratio and weighting
// the host set; the gap between elements shrinks by what weighting adds.
struct BoxElementUnits {
  uint8_t DashUnits;
  uint8_t GapUnits;
};
BoxElementUnits BoxElements(const BoxSettings& settings, uint8_t dotUnits, uint8_t dashUnits,
                            uint8_t gapUnits);

// The side-tone frequency of a frequency code, or 0 when it names none.
int BoxSidetoneHz(uint8_t code);
