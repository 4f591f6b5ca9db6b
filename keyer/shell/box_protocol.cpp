// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/box_protocol.h"

#include "keyer/shell/net_settings.h"

namespace {

// Parses the host's stream a byte at a time: Feed collects a command in command_ until need_ bytes
// are in, then Run acts on it or hands it to RunAdmin or RunBuffered. Immediate commands that
// change settings_ end in one keying_.Settings call with the whole set, while queries append bytes
// to the caller's answer. Printable bytes skip that path and go to the keying buffer. Parsing goes
// on while the host is closed, but then only admin commands act. The free functions at the end
// turn chip units into element lengths and a side-tone frequency.
constexpr int LoadDefaultsValues = 15;
constexpr int EepromBytes = 256;
constexpr uint8_t EepromMagic = 0xA5;  // the first byte of an EEPROM dump
constexpr uint8_t IcType = 0x00;       // the serial chip (not the USB one)
constexpr uint8_t VccReading = 0x6A;   // about 5 V

// Bytes of an admin command after 00, its sub-command included.
int AdminBytes(uint8_t sub) {
  switch (sub) {
    case BoxCalibrate:
    case BoxEchoTest:
    case BoxSendMessage:
    case BoxLoadX1Mode:
    case BoxLoadX2Mode:
    case BoxSidetoneVolume:
      return 2;
    case BoxRttyRegisters:
      return 3;
    // Load EEPROM lands here too: its 256 data bytes are counted off by eepromLeft_, as command_
    // has no room for them.
    default:
      return 1;
  }
}

// Bytes of an immediate or buffered command, its code included; the pointer command is read
// as two and grows to three when its first argument asks for a position.
int CommandBytes(uint8_t code) {
  switch (code) {
    case BoxGetSpeedPot:
    case BoxBackspace:
    case BoxClearBuffer:
    case BoxNull:
    case BoxRequestStatus:
    case BoxCancelBufferedSpeed:
    case BoxBufferedNop:
      return 1;
    case BoxPttTimes:
    case BoxMerge:
      return 3;
    case BoxSpeedPotSetup:
      return 4;
    case BoxLoadDefaults:
      // At 16 bytes this is the longest command, so the 17 places of command_ hold any command
      // whole.
      return 1 + LoadDefaultsValues;
    default:
      return 2;
  }
}

uint8_t Upper(uint8_t character) {
  return character >= 'a' && character <= 'z' ? static_cast<uint8_t>(character - 'a' + 'A')
                                              : character;
}

}  // namespace

// These counts must match what RunBuffered queues, or a reader of the buffer would take an
// argument for the next item. A plain character falls to the default, being an item of one byte.
int BoxItemArguments(uint8_t item) {
  switch (item) {
    case BoxItemCancelSpeed:
      return 0;
    case BoxItemMerge:
      return 2;
    case BoxItemSpeed:
    case BoxItemPtt:
    case BoxItemKeyDown:
    case BoxItemWait:
      return 1;
    default:
      return 0;
  }
}

void BoxHost::Feed(std::string_view bytes, std::string& answer) {
  for (const char byte : bytes) {
    Feed(static_cast<uint8_t>(byte), answer);
  }
}

void BoxHost::Feed(uint8_t byte, std::string& answer) {
  // Tested before anything else, so image bytes that look like text or commands are not acted on.
  if (eepromLeft_ > 0) {
    --eepromLeft_;  // an EEPROM image is taken and kept nowhere
    return;
  }
  // Only a command's first byte is sorted by range; an argument may have any value, a letter's
  // code or 0x80 included.
  if (have_ == 0) {
    if (byte >= 0x80) {
      return;
    }
    if (byte >= 0x20) {
      if (open_) {
        const char character = static_cast<char>(Upper(byte));
        keying_.Buffer(std::string_view(&character, 1));
      }
      return;
    }
    command_[have_++] = byte;
    // An admin command's length is known only from its second byte: 00 04 55 starts with a need of
    // 2, which then grows to 1 + 2 = 3, and runs when 55 arrives.
    need_ = byte == BoxAdminPrefix ? 2 : CommandBytes(byte);
  } else {
    command_[have_++] = byte;
    if (have_ == 2 && command_[0] == BoxAdminPrefix) {
      need_ = 1 + AdminBytes(byte);
    } else if (have_ == 2 && command_[0] == BoxPointer && byte != 0) {
      need_ = 3;
    }
  }
  if (have_ < need_) {
    return;
  }
  have_ = 0;
  Run(answer);
}

void BoxHost::Run(std::string& answer) {
  const uint8_t code = command_[0];
  // After a one-byte command this is still a byte of an earlier one, so cases without arguments
  // must not use it.
  const uint8_t argument = command_[1];
  if (code == BoxAdminPrefix) {
    RunAdmin(answer);
    return;
  }
  if (!open_) {
    return;
  }
  // Cases that change settings_ break, to reach the Settings call at the end; the others return,
  // so the keyer is not handed settings that did not change.
  switch (code) {
    case BoxSidetone:
      settings_.Sidetone = argument;
      break;
    case BoxSetWpm:
      settings_.Wpm = argument;
      break;
    case BoxSetWeight:
      settings_.Weight = argument;
      break;
    case BoxPttTimes:
      settings_.LeadIn = argument;
      settings_.Tail = command_[2];
      settings_.LeadSet = 1;
      break;
    case BoxSpeedPotSetup:
      settings_.MinWpm = argument;
      settings_.WpmRange = command_[2];
      break;
    case BoxPause:
      keying_.Pause(argument != 0);
      return;
    case BoxGetSpeedPot:
      answer.push_back(static_cast<char>(PotByte()));
      return;
    case BoxBackspace:
      keying_.Backspace();
      return;
    case BoxPinConfig:
      settings_.PinConfig = argument;
      break;
    case BoxClearBuffer:
      keying_.Clear();
      return;
    case BoxKeyImmediate:
      keying_.KeyImmediate(argument != 0);
      return;
    case BoxFarnsworth:
      settings_.FarnsworthWpm = argument;
      break;
    case BoxModeRegister:
      settings_.ModeRegister = argument;
      break;
    case BoxLoadDefaults:
      ApplyDefaults(command_ + 1);
      settings_.LeadSet = 1;
      break;
    case BoxFirstExtension:
      settings_.FirstExtension = argument;
      break;
    case BoxKeyCompensation:
      settings_.KeyCompensation = argument;
      break;
    case BoxPaddleSwitchpoint:
      settings_.PaddleSwitchpoint = argument;
      break;
    case BoxSoftwarePaddle:
      keying_.SoftwarePaddle(static_cast<uint8_t>(argument & (BoxSoftwareDit | BoxSoftwareDah)));
      return;
    case BoxRequestStatus:
      answer.push_back(static_cast<char>(StatusByte()));
      return;
    case BoxRatio:
      settings_.Ratio = argument;
      break;
    case BoxBufferedPtt:
    case BoxKeyBuffered:
    case BoxWait:
    case BoxMerge:
    case BoxBufferedSpeed:
    case BoxCancelBufferedSpeed:
      RunBuffered();
      return;
    default:
      // Null, HSCW, the pointer command and the buffered NOP and HSCW speed
      // are read and have no effect here.
      return;
  }
  keying_.Settings(settings_);
}

// Builds each item whole and queues it in one call, so a code is never parted from its arguments.
// For example 1C 19 becomes the item 01 19, a speed of 25 wpm. The brace lists keep a zero
// argument byte, at which a C string would end.
void BoxHost::RunBuffered() {
  std::string item;
  switch (command_[0]) {
    case BoxBufferedPtt:
      item = {static_cast<char>(BoxItemPtt), static_cast<char>(command_[1] != 0 ? 1 : 0)};
      break;
    case BoxKeyBuffered:
      item = {static_cast<char>(BoxItemKeyDown), static_cast<char>(command_[1])};
      break;
    case BoxWait:
      item = {static_cast<char>(BoxItemWait), static_cast<char>(command_[1])};
      break;
    case BoxMerge:
      item = {static_cast<char>(BoxItemMerge), static_cast<char>(Upper(command_[1])),
              static_cast<char>(Upper(command_[2]))};
      break;
    case BoxBufferedSpeed:
      item = {static_cast<char>(BoxItemSpeed), static_cast<char>(command_[1])};
      break;
    default:
      item = {static_cast<char>(BoxItemCancelSpeed)};
      break;
  }
  keying_.Buffer(item);
}

void BoxHost::RunAdmin(std::string& answer) {
  switch (command_[1]) {
    case BoxReset:
      Reset();
      break;
    case BoxHostOpen:
      // Counted even when the host is already open, so a caller comparing Opens() before and after
      // notices a repeated open.
      ++opens_;
      open_ = true;
      keying_.HostOpen(true);
      // Closing does not clear settings_, so an open after a close passes on what the host set
      // before.
      keying_.Settings(settings_);
      answer.push_back(static_cast<char>(BoxVersion));
      break;
    case BoxHostClose:
      if (open_) {
        open_ = false;
        keying_.HostOpen(false);
      }
      break;
    case BoxEchoTest:
      answer.push_back(static_cast<char>(command_[2]));
      break;
    case BoxPaddleA2d:
    case BoxSpeedA2d:
    case BoxGetCal:
      answer.push_back('\0');
      break;
    case BoxGetValues: {
      const BoxSettings& s = settings_;
      // The order must mirror ApplyDefaults, so that a host sending these 15 bytes back gets the
      // same settings. The last has no field: it reads 0 here and is ignored on loading.
      const uint8_t values[LoadDefaultsValues] = {
          s.ModeRegister,    s.Wpm,           s.Sidetone,
          s.Weight,          s.LeadIn,        s.Tail,
          s.MinWpm,          s.WpmRange,      s.FirstExtension,
          s.KeyCompensation, s.FarnsworthWpm, s.PaddleSwitchpoint,
          s.Ratio,           s.PinConfig,     0};
      answer.append(reinterpret_cast<const char*>(values), LoadDefaultsValues);
      break;
    }
    case BoxDumpEeprom: {
      std::string image(EepromBytes, '\0');
      image[0] = static_cast<char>(EepromMagic);
      std::string values;
      // RunAdmin takes its sub-command from command_, so the get-values code is put there for the
      // nested call and the real one restored after it. The image ends up as the magic byte, 15
      // values and 240 zeros.
      const uint8_t saved = command_[1];
      command_[1] = BoxGetValues;
      RunAdmin(values);
      command_[1] = saved;
      image.replace(1, values.size(), values);
      answer += image;
      break;
    }
    case BoxLoadEeprom:
      eepromLeft_ = EepromBytes;
      break;
    case BoxWk1Mode:
      wk1Mode_ = true;
      break;
    case BoxWk2Mode:
    case BoxWk3Mode:
      wk1Mode_ = false;
      break;
    case BoxReadVcc:
      answer.push_back(static_cast<char>(VccReading));
      break;
    case BoxGetMinorRevision:
      answer.push_back('\0');
      break;
    case BoxGetIcType:
      answer.push_back(static_cast<char>(IcType));
      break;
    default:
      // Calibrate, standalone messages, the extended mode registers, the baud rates, the RTTY
      // registers and the side-tone volume are read and have no effect here.
      break;
  }
}

// Reads 14 bytes from values and leaves LeadSet to the caller.
void BoxHost::ApplyDefaults(const uint8_t* values) {
  BoxSettings& s = settings_;
  s.ModeRegister = values[0];
  s.Wpm = values[1];
  s.Sidetone = values[2];
  s.Weight = values[3];
  s.LeadIn = values[4];
  s.Tail = values[5];
  s.MinWpm = values[6];
  s.WpmRange = values[7];
  s.FirstExtension = values[8];
  s.KeyCompensation = values[9];
  s.FarnsworthWpm = values[10];
  s.PaddleSwitchpoint = values[11];
  s.Ratio = values[12];
  s.PinConfig = values[13];
}

// The settings go back to their defaults without a Settings call; the next host open passes them
// on. opens_ is kept, since callers compare it to notice an open.
void BoxHost::Reset() {
  if (open_) {
    keying_.HostOpen(false);
  }
  open_ = false;
  wk1Mode_ = false;
  settings_ = BoxSettings{};
  have_ = 0;
}

// With a minimum of 10 and a range of 25, 30 wpm gives 20 above and the byte 0x94, while 40 wpm is
// held at 25 and gives 0x99. The mask keeps a large range out of the tag bits.
uint8_t BoxHost::PotByte(int wpm) const {
  int above = wpm - settings_.MinWpm;
  if (above < 0) {
    above = 0;
  }
  if (above > settings_.WpmRange) {
    above = settings_.WpmRange;
  }
  return static_cast<uint8_t>(BoxPotTag | (above & 0x3F));
}

uint8_t BoxHost::StatusByte(uint8_t bits) const {
  uint8_t status = bits;
  if (!wk1Mode_) {
    status = static_cast<uint8_t>(status & ~BoxStatusKeyDown);  // bit 3 would mark a pushbutton
  }
  return static_cast<uint8_t>(BoxStatusTag | status);
}

// A ratio or weight out of range counts as the normal 50, not as the nearest limit. Adding 25,
// half the divisor, rounds the dash: 15 units at ratio 60 give 925 / 50 = 18.
BoxElementUnits BoxElements(const BoxSettings& settings, uint8_t dotUnits, uint8_t dashUnits,
                            uint8_t gapUnits) {
  int ratio = settings.Ratio;
  if (ratio < 33 || ratio > 66) {
    ratio = 50;
  }
  int weight = settings.Weight;
  if (weight < 10 || weight > 90) {
    weight = 50;
  }
  // The ratio scales the dash against the dot; a dash never gets shorter than a dot.
  int dash = (dashUnits * ratio + 25) / 50;
  if (dash < dotUnits) {
    dash = dotUnits;
  }
  // What weighting adds to the dash comes off the gap, so the two together keep their length
  // unless a limit below applies.
  const int units = WeightUnits(weight - 50);
  dash += units;
  int gap = gapUnits - units;
  if (gap < 1) {
    gap = 1;
  }
  if (dash > 255) {
    dash = 255;
  }
  return {static_cast<uint8_t>(dash), static_cast<uint8_t>(gap)};
}

// Only the low four bits count, so the paddle-only bit leaves the pitch alone: 0x05 and 0x85 both
// give 800 Hz.
int BoxSidetoneHz(uint8_t code) {
  const int divisor = code & 0x0F;
  return divisor == 0 ? 0 : 4000 / divisor;
}
