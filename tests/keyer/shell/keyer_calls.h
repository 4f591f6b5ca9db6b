// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A client's calls of the keyer on interrupt 60h, as any program makes them: a command with its
// argument, and a text lent for command 5.

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/soft_int.h"
#include "protocol/keyer_calls.h"
#include "protocol/keyer_protocol.h"
#include "protocol/text_record.h"

inline void Call(uint8_t command, uint16_t argument = 0) {
  ASSERT_TRUE(KeyerCall(GetVector(0x60), command, argument));
}

inline void PassText(const std::string& text, FarPointer at = {0x3000, 0x0100}) {
  TextRecord record;
  SetTextRecord(record, text);
  ASSERT_TRUE(KeyerTextCall(GetVector(0x60), CmdPassText, record, at));
}
