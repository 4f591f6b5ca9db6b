// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Keys as the PC BIOS keyboard gives them: a 16-bit word with the scan code in the high byte and
// the character in the low byte. Function, cursor and other extended keys have the character 0;
// a program reading characters gets 0 and then the scan code.
using KeyWord = uint16_t;

constexpr KeyWord MakeKey(uint8_t scan, uint8_t character) {
  return static_cast<KeyWord>(scan << 8 | character);
}
constexpr uint8_t KeyChar(KeyWord key) {
  return static_cast<uint8_t>(key & 0xFF);
}
constexpr uint8_t KeyScan(KeyWord key) {
  return static_cast<uint8_t>(key >> 8);
}
constexpr bool IsExtendedKey(KeyWord key) {
  return KeyChar(key) == 0 && key != 0;
}

// Ctrl-Break leaves the word 0000h in the keyboard buffer.
constexpr KeyWord KeyCtrlBreak = 0x0000;

// Characters.
constexpr uint8_t CharBell = 0x07;
constexpr uint8_t CharBackspace = 0x08;
constexpr uint8_t CharTab = 0x09;
constexpr uint8_t CharLineFeed = 0x0A;
constexpr uint8_t CharEnter = 0x0D;
constexpr uint8_t CharEsc = 0x1B;
constexpr uint8_t CharCtrlC = 0x03;

constexpr KeyWord KeyEnter = MakeKey(0x1C, CharEnter);
constexpr KeyWord KeyEsc = MakeKey(0x01, CharEsc);
constexpr KeyWord KeyBackspace = MakeKey(0x0E, CharBackspace);
constexpr KeyWord KeyTab = MakeKey(0x0F, CharTab);

// Scan codes of the extended keys.
namespace Scan {
constexpr uint8_t F1 = 0x3B;  // F1..F10 are 3Bh..44h
constexpr uint8_t F10 = 0x44;
constexpr uint8_t F11 = 0x85;
constexpr uint8_t F12 = 0x86;
constexpr uint8_t ShiftF1 = 0x54;  // Shift-F1..F10: 54h..5Dh
constexpr uint8_t CtrlF1 = 0x5E;   // Ctrl-F1..F10: 5Eh..67h
constexpr uint8_t AltF1 = 0x68;    // Alt-F1..F10: 68h..71h
constexpr uint8_t Home = 0x47;
constexpr uint8_t Up = 0x48;
constexpr uint8_t PageUp = 0x49;
constexpr uint8_t Left = 0x4B;
constexpr uint8_t Right = 0x4D;
constexpr uint8_t End = 0x4F;
constexpr uint8_t Down = 0x50;
constexpr uint8_t PageDown = 0x51;
constexpr uint8_t Insert = 0x52;
constexpr uint8_t Delete = 0x53;
constexpr uint8_t CtrlLeft = 0x73;
constexpr uint8_t CtrlRight = 0x74;
constexpr uint8_t CtrlEnd = 0x75;
constexpr uint8_t CtrlPageDown = 0x76;
constexpr uint8_t CtrlHome = 0x77;
constexpr uint8_t CtrlPageUp = 0x84;
constexpr uint8_t ShiftTab = 0x0F;
constexpr uint8_t CtrlAt = 0x03;  // Ctrl-2 / Ctrl-@: the character 0 as an extended key
}  // namespace Scan

constexpr KeyWord ExtendedKey(uint8_t scan) {
  return MakeKey(scan, 0);
}
constexpr KeyWord KeyF(int n) {  // F1..F10
  return ExtendedKey(static_cast<uint8_t>(Scan::F1 + n - 1));
}
constexpr KeyWord KeyUp = ExtendedKey(Scan::Up);
constexpr KeyWord KeyDown = ExtendedKey(Scan::Down);
constexpr KeyWord KeyLeft = ExtendedKey(Scan::Left);
constexpr KeyWord KeyRight = ExtendedKey(Scan::Right);
constexpr KeyWord KeyHome = ExtendedKey(Scan::Home);
constexpr KeyWord KeyEnd = ExtendedKey(Scan::End);
constexpr KeyWord KeyPageUp = ExtendedKey(Scan::PageUp);
constexpr KeyWord KeyPageDown = ExtendedKey(Scan::PageDown);
constexpr KeyWord KeyInsert = ExtendedKey(Scan::Insert);
constexpr KeyWord KeyDelete = ExtendedKey(Scan::Delete);

// The key word of a plain character as typed (no scan code is needed by anything that reads it,
// except for the few keys above, which carry theirs).
KeyWord CharKey(uint8_t character);
