// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A program's calls of the keyer, as the utility, the tests and the measuring programs make them:
// AH = 30h and AL = the command, through the keyer's vector.

#include <cstdint>

#include "platform/dos/soft_int.h"
#include "protocol/keyer_protocol.h"

// BX = argument. False when no handler answered. Console text the keyer writes during the call
// goes to console (by default this program's own).
bool KeyerCall(const VectorTarget& keyer, uint8_t command, uint16_t argument,
               const ConsoleSink& console = {});

// BX:CX = at, where the 81 bytes of text are lent for the call.
bool KeyerTextCall(const VectorTarget& keyer, uint8_t command, const TextRecord& text,
                   FarPointer at, const ConsoleSink& console = {});
