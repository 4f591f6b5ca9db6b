// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/net_takeover.h"

#include "protocol/keyer_protocol.h"

// Lets a command take the keyer from a queued transmission: CommandHandlerBesideNet runs the
// command, then CommandRan abandons the transmission if one is under way. It must run after the
// command, because it judges by the text and the PTT line the command left.
void NetSequencer::CommandRan(uint8_t command) {
  const bool takesOver =
      command == CmdPttToggle || (command == CmdPassText && state_.InputText.Length != 0);
  if (takesOver && record_.Mode != NetKeyingState::Idle) {
    Abandon();
  } else if (command == CmdPttToggle && !PttLineOn(state_, devices_.Io)) {
    record_.PttHeld = 0;
  }
}

void CommandHandlerBesideNet(Registers& regs, InterruptCall& call, KeyerState& state,
                             KeyerDevices& devices, const VectorTarget& oldSoftIntVector,
                             NetSequencer& sequencer) {
  // Kept now, since the handler gets the registers by reference and may change AL.
  const uint8_t command = regs.Al();
  if (regs.Ah() != KeyerFunction || (command != CmdPttToggle && command != CmdPassText)) {
    CommandHandler(regs, call, state, devices, oldSoftIntVector);
    return;
  }
  // One hold covers both calls, so no tick sees the command's effect while the transmission still
  // counts as running.
  devices.Io.DisableInterrupts();
  CommandHandler(regs, call, state, devices, oldSoftIntVector);
  sequencer.CommandRan(command);
  devices.Io.EnableInterrupts();
}
