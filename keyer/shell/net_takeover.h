// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The utility's commands beside the front: the commands that can take the keyer over from a
// transmission of the queue (send text, PTT) run, and the front is told of them, inside the same
// hold of the tick.

#include "keyer/engine/keyer_state.h"
#include "keyer/shell/command_interface.h"
#include "keyer/shell/net_sequencer.h"
#include "platform/dos/registers.h"
#include "platform/dos/soft_int.h"

void CommandHandlerBesideNet(Registers& regs, InterruptCall& call, KeyerState& state,
                             KeyerDevices& devices, const VectorTarget& oldSoftIntVector,
                             NetSequencer& sequencer);
