// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The 8086 register block a software interrupt carries both ways.
struct Registers {
  uint16_t Ax = 0, Bx = 0, Cx = 0, Dx = 0, Si = 0, Di = 0, Bp = 0, Ds = 0, Es = 0, Flags = 0;

  uint8_t Ah() const { return static_cast<uint8_t>(Ax >> 8); }
  uint8_t Al() const { return static_cast<uint8_t>(Ax & 0xFF); }
  void SetAh(uint8_t value) { Ax = static_cast<uint16_t>((value << 8) | (Ax & 0x00FF)); }
  void SetAl(uint8_t value) { Ax = static_cast<uint16_t>((Ax & 0xFF00) | value); }

  bool operator==(const Registers&) const = default;
};

// A segment:offset address in the caller's memory.
struct FarPointer {
  uint16_t Segment = 0;
  uint16_t Offset = 0;

  bool IsNull() const { return Segment == 0 && Offset == 0; }
  bool operator==(const FarPointer&) const = default;
};
