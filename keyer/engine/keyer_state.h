// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "platform/pc_hardware.h"

// A length-prefixed text: a length byte and room for Capacity characters (8-bit codes).
template <int Capacity>
struct KeyerText {
  uint8_t Length;
  uint8_t Chars[Capacity];
};

// The values written to the UART's modem control register (OUT2 always on): RTS is PTT and DTR
// the key.
constexpr uint8_t McrOff = uart8250::McrOut2;          // 08h: PTT off, key up
constexpr uint8_t McrPtt = McrOff | uart8250::McrRts;  // 0Ah: PTT on, key up
constexpr uint8_t McrKey = McrPtt | uart8250::McrDtr;  // 0Bh: PTT on, key down

// The entries of ElementList; entry 0 holds the count.
enum ElementCode : uint16_t { Dash = 1, Gap = 2, Dot = 3, CharPause = 4 };

constexpr int ElementListCapacity = 1024;

// The one record of the resident keyer: every setting and every piece of run-time state, each at
// the width and signedness the tick compares it with. Fields in their declared order; the
// initialisers are the values at load.
struct KeyerState {
  KeyerText<2> ComArg{};
  int16_t ComNumber = 1;
  uint16_t ToneHz = 500;
  uint8_t IrqVector = 0x0C;
  uint8_t SoftIntNo = 0x60;
  uint8_t ActivePort = 1;
  int16_t PttDelayTicks = 100;
  int32_t RepeatTicks = 0;
  uint8_t DashUnits = 15;
  uint8_t DotUnits = 5;
  uint8_t GapUnits = 5;
  uint8_t CharGapUnits = 15;
  int16_t SpeedDivisor = 16;
  uint8_t MonitorOn = 1;
  uint16_t UartPort[uart8250::UartRegisters] = {0x3F8, 0x3F9, 0x3FA, 0x3FB,
                                                0x3FC, 0x3FD, 0x3FE, 0x3FF};
  int16_t VoxDelayTicks = 500;
  uint16_t ModemStatus = 0;
  int32_t TickCount = 0;
  // HandlerSignature is a constant of the command interface (protocol/keyer_protocol.h).
  uint16_t ElementIndex = 0;
  KeyerText<255> SendText{};
  KeyerText<80> InputText{};
  KeyerText<80> WorkText{};
  uint8_t ManualTx = 0;
  uint8_t DotRun = 0;
  uint8_t DotFirst = 0;
  uint8_t DashRun = 0;
  uint8_t GapRun = 0;
  uint8_t DotLatch = 0;
  uint8_t DashLatch = 0;
  uint8_t PaddleOn = 1;
  uint8_t IambicOn = 1;
  uint16_t SendLead = 0;
  uint16_t PaddleLead = 0;
  uint16_t HangCount = 0;
  uint16_t ElementList[ElementListCapacity + 1] = {};
  // MorseTable is a constant (morse/morse_table.h).
  uint8_t LoadPending = 0;
  uint8_t RepeatOn = 0;
  int32_t RepeatCount = 0;
  uint16_t UnitCount = 0;
};

// What installation takes from the command line: the switches that may turn the side-tone, the
// paddle interface and iambic keying off, the command interrupt, and whether COM2 is keyed.
struct InstallSettings {
  bool MonitorOn = true, PaddleOn = true, IambicOn = true;
  uint8_t SoftIntNo = 0x60;
  bool Com2Tables = false;
};

// Puts a record at load into the state installation leaves before the tick starts: the run-time
// fields cleared, the beacon pause at 100 ticks, then the command-line options and, for COM2, its
// port table.
void ApplyInstallSettings(KeyerState& state, const InstallSettings& settings);
