// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "keyer/engine/keyer_state.h"

// Turns a text into element codes: each element of a character followed by a Gap, a CharPause
// after each character, one more CharPause before it for a space. list[0] receives the count;
// entries beyond it are left as they are. Letters are sent in either case; a character without a
// pattern becomes one CharPause.
void EncodeText(const KeyerText<255>& text, uint16_t (&list)[ElementListCapacity + 1]);
