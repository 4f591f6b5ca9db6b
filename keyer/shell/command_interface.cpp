// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/command_interface.h"

#include <cstring>

#include "protocol/keyer_protocol.h"

namespace {

// Holds off the tick for the life of the object, so that what a command changes reaches the
// tick as one change.
class TickHold {
 public:
  explicit TickHold(PortIo& io) : io_(io) { io_.DisableInterrupts(); }
  ~TickHold() { io_.EnableInterrupts(); }
  TickHold(const TickHold&) = delete;
  TickHold& operator=(const TickHold&) = delete;

 private:
  PortIo& io_;
};

uint16_t McrPort(const KeyerState& state) {
  return state.UartPort[uart8250::UartMcr];
}

// Command 2: PTT on from idle; otherwise end all keying, return the paddle logic to idle and
// drop PTT.
void TogglePtt(KeyerState& state, KeyerDevices& devices) {
  if (!state.RepeatOn && !PttLineOn(state, devices.Io)) {
    devices.Io.Out(McrPort(state), McrPtt);
    return;
  }
  StopAllKeying(state, devices);
}

// Command 5: all 81 bytes of the caller's record go into InputText before anything looks at
// them; a text that is not empty then ends what is being sent and starts its own PTT lead.
void PassText(const Registers& regs, InterruptCall& call, KeyerState& state,
              KeyerDevices& devices) {
  TextRecord record;
  call.ReadFar(FarPointer{regs.Bx, regs.Cx}, reinterpret_cast<uint8_t*>(&record),
               static_cast<int>(sizeof record));
  static_assert(sizeof state.InputText == sizeof record);
  std::memcpy(&state.InputText, &record, sizeof record);
  if (state.InputText.Length != 0) {
    StartTextLead(state, devices);
  }
}

// Commands 7 to 9 take tenths of a dot; a dot is five units.
uint8_t TenthsToUnits(uint16_t tenths) {
  return static_cast<uint8_t>(tenths / 2);
}

void RunCommand(uint8_t command, const Registers& regs, InterruptCall& call, KeyerState& state,
                KeyerDevices& devices) {
  const uint16_t argument = regs.Bx;
  if (command == CmdTsrCheck) {
    // Touches no state, and the caller's console may be slow: the tick runs on meanwhile.
    call.WriteConsole("bremt ACTIVE\r\n");
    return;
  }
  TickHold hold(devices.Io);
  switch (command) {
    case CmdPresetSpeed:
      if (argument >= 11 && argument <= 259) {
        state.SpeedDivisor = static_cast<int16_t>((272 - argument) / 12);
      }
      break;
    case CmdPttToggle:
      TogglePtt(state, devices);
      break;
    case CmdQrq:
      if (state.SpeedDivisor > 1) {
        state.SpeedDivisor = static_cast<int16_t>(state.SpeedDivisor - 1);
      }
      break;
    case CmdQrs:
      if (state.SpeedDivisor < 200) {
        state.SpeedDivisor = static_cast<int16_t>(state.SpeedDivisor + 1);
      }
      break;
    case CmdPassText:
      PassText(regs, call, state, devices);
      break;
    case CmdPttDelay:
      state.PttDelayTicks = MillisecondsToTicks(argument);
      break;
    case CmdDashRatio:
      state.DashUnits = TenthsToUnits(argument);
      break;
    case CmdPauseRatio:
      state.GapUnits = TenthsToUnits(argument);
      break;
    case CmdCharPauseRatio:
      state.CharGapUnits = TenthsToUnits(argument);
      break;
    case CmdVoxDelay:
      state.VoxDelayTicks = MillisecondsToTicks(argument);
      break;
    case CmdSqueeze:
      state.IambicOn = argument != 0;
      break;
    case CmdMonitor:
      state.MonitorOn = argument != 0;
      break;
    case CmdPaddle:
      state.PaddleOn = argument != 0;
      break;
    case CmdActivate:
      devices.Timebase.Activate();
      break;
    case CmdDeactivate:
      devices.Timebase.Deactivate();
      break;
    case CmdTone:
      state.ToneHz = argument;
      break;
    default:
      // 0 and 18..255: no such command.
      break;
  }
}

}  // namespace

void StopAllKeying(KeyerState& state, KeyerDevices& devices, uint8_t lines) {
  state.ElementIndex = 0;
  state.DashRun = 0;
  state.DotRun = 0;
  state.GapRun = 0;
  state.ManualTx = 0;
  state.PaddleLead = 0;
  state.DashLatch = 0;
  state.DotLatch = 0;
  state.UnitCount = 0;
  state.RepeatOn = 0;
  state.RepeatCount = 0;
  state.SendLead = 0;
  devices.Io.Out(McrPort(state), lines);
  devices.Tone.ToneOff();
}

void StartTextLead(KeyerState& state, KeyerDevices& devices) {
  state.LoadPending = 1;
  state.RepeatOn = 0;
  state.SendLead = 0;
  state.UnitCount = 0;
  state.ElementIndex = 0;
  devices.Io.Out(McrPort(state), McrPtt);
}

bool PttLineOn(const KeyerState& state, PortIo& io) {
  return (io.In(McrPort(state)) & uart8250::McrRts) != 0;
}

int16_t MillisecondsToTicks(uint16_t milliseconds) {
  // Up to 17066 ms fits the signed field; larger values are the caller's to avoid and wrap.
  return static_cast<int16_t>((192u * milliseconds + 50u) / 100u);
}

void CommandHandler(Registers& regs, InterruptCall& call, KeyerState& state, KeyerDevices& devices,
                    const VectorTarget& oldSoftIntVector) {
  if (regs.Ah() != KeyerFunction) {
    if (!oldSoftIntVector.IsNull()) {
      call.HandOn(oldSoftIntVector, regs);
    }
    return;
  }
  regs.SetAh(0);
  RunCommand(regs.Al(), regs, call, state, devices);
}
