// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screen/script_keyboard.h"

// One key script after another.
inline KeyScript operator+(KeyScript a, const KeyScript& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
