#pragma once

// The resident keyer's commands as the measuring programs give them, on interrupt 60h; console
// text the keyer writes during a call is dropped.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/soft_int.h"
#include "protocol/keyer_protocol.h"

inline bool Command(uint8_t command, uint16_t argument = 0) {
  Registers regs;
  regs.SetAh(KeyerFunction);
  regs.SetAl(command);
  regs.Bx = argument;
  return GetVector(0x60).Call(regs, {}, [](std::string_view) {});
}

// Command 5 with the text in an 81-byte record lent at 3000:0000.
inline bool PassText(const VectorTarget& keyer, const std::string& text) {
  TextRecord record{};
  record.Length = static_cast<uint8_t>(text.size());
  text.copy(reinterpret_cast<char*>(record.Chars), text.size());
  const LentMemory lent[] = {
      {{0x3000, 0x0000}, {reinterpret_cast<const uint8_t*>(&record), sizeof record}}};
  Registers regs;
  regs.Ax = 0x3000 | CmdPassText;
  regs.Bx = 0x3000;
  return keyer.Call(regs, lent, [](std::string_view) {});
}
