// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/engine/paddle.h"

#include "keyer/engine/com_ports.h"
#include "keyer/engine/timebase.h"

namespace {

// Turns paddle contacts into element starts. SamplePaddles sets latches, BreakIn lets a latch take
// over from automatic sending, CountHang measures the idle time after the last element, and
// RunPaddleLead copies latches into the run flags or drops PTT. No step here clears a latch, so a
// short touch is remembered after the contact opens.
bool AnyRun(const KeyerState& state) {
  return state.DotRun != 0 || state.DashRun != 0 || state.GapRun != 0;
}

bool AnyLatch(const KeyerState& state) {
  return state.DotLatch != 0 || state.DashLatch != 0;
}

}  // namespace

void SamplePaddles(KeyerState& state) {
  if (state.PaddleOn == 0) {
    return;
  }
  const bool dotClosed = (state.ModemStatus & uart8250::MsrDsr) == 0;
  const bool dashClosed = (state.ModemStatus & uart8250::MsrDcd) == 0;
  if (state.IambicOn != 0) {
    if (state.DotLatch == 0) {
      state.DotLatch = dotClosed ? 1 : 0;
    }
    if (state.DashLatch == 0) {
      state.DashLatch = dashClosed ? 1 : 0;
    }
  } else {
    // The dash is sampled first, so when both contacts close on the same tick only the dash is
    // latched.
    if (state.DashLatch == 0) {
      state.DashLatch = dashClosed ? 1 : 0;
    }
    if (state.DashLatch == 0 && state.DotLatch == 0) {
      state.DotLatch = dotClosed ? 1 : 0;
    }
  }
}

void BreakIn(KeyerState& state, PortIo& io, Speaker& speaker) {
  if (!AnyLatch(state) || (state.ElementIndex <= 1 && state.RepeatOn == 0)) {
    return;
  }
  state.ElementIndex = 0;
  // ManualTx makes RunPaddleLead take its branch without a lead, so the latched element can start
  // there.
  state.ManualTx = 1;
  WriteLines(state, io, McrPtt);
  speaker.ToneOff();
  state.PaddleLead = 0;
  state.RepeatOn = 0;
  // A break-in in a beacon's lead also drops the repeat waiting there; left set, the lead would
  // load the beacon's text again when it ends and the beacon would go on.
  state.LoadPending = 0;
  state.RepeatCount = 0;
  state.SendLead = 0;
  state.UnitCount = 0;
}

void CountHang(KeyerState& state) {
  if (state.ManualTx != 0 && !AnyLatch(state) && !AnyRun(state)) {
    state.HangCount = static_cast<uint16_t>(state.HangCount + 1);
  } else {
    state.HangCount = 0;
  }
}

void RunPaddleLead(KeyerState& state, PortIo& io) {
  if (AnyRun(state)) {
    return;
  }
  if (state.ManualTx != 0) {
    // The comparison is strict: with a delay of 100, PTT drops when the count reaches 101.
    if (static_cast<int32_t>(state.HangCount) > static_cast<int32_t>(state.VoxDelayTicks)) {
      WriteLines(state, io, McrOff);
      state.ManualTx = 0;
      state.PaddleLead = 0;
    } else {
      state.DotRun = state.DotLatch;
      state.DashRun = state.DashLatch;
    }
    return;
  }
  if (!AnyLatch(state)) {
    return;
  }
  // A dot seen alone during the lead goes first: if the dash closes before the lead ends, only
  // DotRun is set and the dash stays latched for later.
  if (state.DotLatch != 0 && state.DashLatch == 0) {
    state.DotFirst = 1;
  }
  WriteLines(state, io, McrPtt);
  state.PaddleLead = static_cast<uint16_t>(state.PaddleLead + 1);
  // The count is raised before the test, so a delay of 0 starts the element on the first tick.
  if (static_cast<int32_t>(state.PaddleLead) >= static_cast<int32_t>(state.PttDelayTicks)) {
    state.DotRun = state.DotLatch;
    if (state.DotFirst == 0) {
      state.DashRun = state.DashLatch;
    }
    state.DotFirst = 0;
    state.PaddleLead = 0;
    state.ManualTx = 1;
  }
}
