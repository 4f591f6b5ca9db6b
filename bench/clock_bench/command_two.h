// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/pc/machine.h"

// Command 2 from a client thread to the tty's RTS ioctl, phase by phase, with the bare software
// interrupt's round trip beside it in the same run.
void RunCommandTwo(Machine::Stepping stepping, const char* name, int calls, int pauseMs);
