// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/keyer_calls.h"

#include <span>

// Both functions load the keyer's function number and the command into AX, call through the given
// vector and hand back its answer unchanged. They differ in what BX and CX carry and in whether
// memory is lent.
bool KeyerCall(const VectorTarget& keyer, uint8_t command, uint16_t argument,
               const ConsoleSink& console) {
  Registers regs;
  regs.SetAh(KeyerFunction);
  regs.SetAl(command);
  regs.Bx = argument;
  return keyer.Call(regs, {}, console);
}

bool KeyerTextCall(const VectorTarget& keyer, uint8_t command, const TextRecord& text,
                   FarPointer at, const ConsoleSink& console) {
  Registers regs;
  regs.SetAh(KeyerFunction);
  regs.SetAl(command);
  regs.Bx = at.Segment;
  regs.Cx = at.Offset;
  // The span points at the caller's record without copying it, and covers all of it whatever
  // Length says.
  const LentMemory area{at, std::span(reinterpret_cast<const uint8_t*>(&text), sizeof text)};
  return keyer.Call(regs, std::span(&area, 1), console);
}
