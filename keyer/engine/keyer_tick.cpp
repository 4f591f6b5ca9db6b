// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/engine/keyer_tick.h"

#include "keyer/engine/message_loader.h"
#include "keyer/engine/paddle.h"
#include "keyer/engine/timebase.h"

namespace {

// Step 2: TickCount runs from 0 to TickCountLimit and starts again at 0.
void CountTick(KeyerState& state) {
  state.TickCount = state.TickCount + 1;
  if (state.TickCount > TickCountLimit) {
    state.TickCount = 0;
  }
}

// Step 8: the PTT lead of automatic sending; when it is over, a new message is loaded, or a
// beacon's list is started again as it stands.
void RunSendLead(KeyerState& state) {
  if (state.LoadPending == 0) {
    return;
  }
  if (static_cast<int32_t>(state.SendLead) >= static_cast<int32_t>(state.PttDelayTicks)) {
    state.LoadPending = 0;
    state.ElementIndex = 1;
    state.UnitCount = 0;
    if (state.RepeatOn == 0) {
      LoadMessage(state);
    }
  } else {
    state.SendLead = static_cast<uint16_t>(state.SendLead + 1);
  }
}

bool ElementRunning(const KeyerState& state) {
  return state.ElementIndex > 0 ||
         (state.ManualTx != 0 && (state.DotRun != 0 || state.DashRun != 0 || state.GapRun != 0));
}

void PlayGap(KeyerState& state, PortIo& io, Speaker& speaker) {
  if (state.MonitorOn != 0) {
    speaker.ToneOff();
  }
  WriteLines(state, io, McrPtt);
  if (state.UnitCount >= static_cast<uint16_t>(state.GapUnits)) {
    state.UnitCount = 0;
    if (state.GapRun != 0) {
      state.GapRun = 0;
    } else {
      ++state.ElementIndex;
    }
    state.DotLatch = 0;
    state.DashLatch = 0;
  }
}

void PlayDash(KeyerState& state, PortIo& io, Speaker& speaker) {
  state.DashLatch = 0;
  // A dot contact counts only in the second half of a dash.
  if (state.UnitCount <= static_cast<uint16_t>(state.DashUnits / 2)) {
    state.DotLatch = 0;
  }
  if (state.MonitorOn != 0) {
    speaker.ToneOn(state.ToneHz);
  }
  WriteLines(state, io, McrKey);
  if (state.UnitCount >= static_cast<uint16_t>(state.DashUnits)) {
    state.UnitCount = 0;
    speaker.ToneOff();
    WriteLines(state, io, McrPtt);
    if (state.DashRun != 0) {
      state.GapRun = 1;
    } else {
      ++state.ElementIndex;
    }
    state.DotRun = state.DotLatch;
    state.DashRun = 0;
    state.DotLatch = 0;
    state.DashLatch = 0;
  }
}

void PlayDot(KeyerState& state, PortIo& io, Speaker& speaker) {
  state.DotLatch = 0;
  if (state.MonitorOn != 0) {
    speaker.ToneOn(state.ToneHz);
  }
  WriteLines(state, io, McrKey);
  if (state.UnitCount >= static_cast<uint16_t>(state.DotUnits)) {
    state.UnitCount = 0;
    speaker.ToneOff();
    WriteLines(state, io, McrPtt);
    if (state.DotRun != 0) {
      state.GapRun = 1;
    } else {
      ++state.ElementIndex;
    }
    state.DotRun = 0;
    state.DashRun = state.DashLatch;
    state.DotLatch = 0;
    state.DashLatch = 0;
  }
}

void PlayCharPause(KeyerState& state, PortIo& io, Speaker& speaker) {
  if (state.MonitorOn != 0) {
    speaker.ToneOff();
  }
  WriteLines(state, io, McrPtt);
  if (state.UnitCount >= static_cast<uint16_t>(state.CharGapUnits)) {
    state.UnitCount = 0;
    ++state.ElementIndex;
  }
}

// Step 9: plays the current list code or paddle element; a paddle flag that is set wins over a
// list code of a later rule. Unit counts and lengths compare as unsigned numbers.
void PlayElement(KeyerState& state, PortIo& io, Speaker& speaker) {
  uint16_t code = 0;  // no current code: a paddle element alone, or a repeat of an empty list
  if (state.ElementIndex >= 1 && state.ElementIndex <= state.ElementList[0]) {
    code = state.ElementList[state.ElementIndex];
  }
  if (code == Gap || state.GapRun != 0) {
    PlayGap(state, io, speaker);
  } else if (code == Dash || state.DashRun != 0) {
    PlayDash(state, io, speaker);
  } else if (code == Dot || state.DotRun != 0) {
    PlayDot(state, io, speaker);
  } else if (code == CharPause) {
    PlayCharPause(state, io, speaker);
  }
}

// Step 10: a unit boundary is a tick whose count is a multiple of SpeedDivisor.
void CountUnit(KeyerState& state) {
  if (state.TickCount % static_cast<int32_t>(state.SpeedDivisor) == 0) {
    state.UnitCount = static_cast<uint16_t>(state.UnitCount + 1);
  }
}

// Step 11: PTT is released after the last element, except for a beacon that repeats at once.
void EndList(KeyerState& state, PortIo& io) {
  if (state.ElementIndex <= state.ElementList[0]) {
    return;
  }
  if (state.RepeatOn == 0 || state.RepeatTicks != 0) {
    WriteLines(state, io, McrOff);
  }
  state.SendLead = 0;
  state.UnitCount = 0;
  state.ElementIndex = 0;
  state.RepeatCount = 0;
}

}  // namespace

void KeyerTick(KeyerState& state, PortIo& io, Speaker& speaker) {
  ServiceUart(state, io);       // 1
  CountTick(state);             // 2
  SamplePaddles(state);         // 3
  BreakIn(state, io, speaker);  // 4
  CountHang(state);             // 5
  RunPaddleLead(state, io);     // 6
  RunBeaconTimer(state, io);    // 7
  RunSendLead(state);           // 8
  if (ElementRunning(state)) {
    PlayElement(state, io, speaker);  // 9
    CountUnit(state);                 // 10
    EndList(state, io);               // 11
  }
  EndInterrupt(io);  // 12
}
