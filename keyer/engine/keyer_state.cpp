// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/engine/keyer_state.h"

#include "keyer/engine/com_ports.h"

// Resets run-time fields and applies the options; the switches only clear flags, so the record
// must arrive with its load values, or an earlier "off" stays.
void ApplyInstallSettings(KeyerState& state, const InstallSettings& settings) {
  state.TickCount = 0;
  state.ElementIndex = 0;
  state.ActivePort = 1;
  state.UnitCount = 0;
  state.LoadPending = 0;
  state.RepeatOn = 0;
  state.RepeatTicks = 100;

  if (!settings.MonitorOn) {
    state.MonitorOn = 0;
  }
  if (!settings.PaddleOn) {
    state.PaddleOn = 0;
  }
  if (!settings.IambicOn) {
    state.IambicOn = 0;
  }
  state.SoftIntNo = settings.SoftIntNo;

  // COM1 needs no branch: the record's initialisers already hold its vector and ports.
  if (settings.Com2Tables) {
    state.ActivePort = 2;
    state.IrqVector = Com2Port.IrqVector;
    for (int index = 0; index < uart8250::UartRegisters; ++index) {
      state.UartPort[index] = static_cast<uint16_t>(Com2Port.UartBase + index);
    }
  }
}
