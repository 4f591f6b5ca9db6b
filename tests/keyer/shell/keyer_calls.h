#pragma once

// A client's calls of the keyer on interrupt 60h, as any program makes them: a command with its
// argument, and a text lent for command 5.

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/soft_int.h"
#include "protocol/keyer_protocol.h"

inline void Call(uint8_t command, uint16_t argument = 0) {
  Registers regs;
  regs.SetAh(KeyerFunction);
  regs.SetAl(command);
  regs.Bx = argument;
  ASSERT_TRUE(GetVector(0x60).Call(regs));
}

inline void PassText(const std::string& text, FarPointer at = {0x3000, 0x0100}) {
  TextRecord record{};
  record.Length = static_cast<uint8_t>(text.size());
  text.copy(reinterpret_cast<char*>(record.Chars), text.size());
  const LentMemory lent[] = {{at, {reinterpret_cast<const uint8_t*>(&record), sizeof record}}};
  Registers regs;
  regs.SetAh(KeyerFunction);
  regs.SetAl(CmdPassText);
  regs.Bx = at.Segment;
  regs.Cx = at.Offset;
  ASSERT_TRUE(GetVector(0x60).Call(regs, lent));
}
