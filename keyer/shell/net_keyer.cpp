// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/net_keyer.h"

#include "keyer/shell/net_settings.h"

NetKeyer::NetKeyer(KeyerState& state, KeyerDevices& devices, Machine& machine)
    : state_(state), sequencer_(state, devices, machine), tone_(state.ToneHz) {
  start_ = {state.SpeedDivisor, state.ToneHz,       state.DashUnits,
            state.GapUnits,     state.CharGapUnits, state.MonitorOn};
}

NetQueue NetKeyer::Apply(const NetRequest& request) {
  switch (request.Kind) {
    case NetRequestKind::Reset:
      Reset();
      return NetQueue::Flushed;
    case NetRequestKind::Speed:
      if (!SetSpeed(request.Value)) {
        return NetQueue::Refused;
      }
      break;
    case NetRequestKind::Tone:
      SetTone(request.Value);
      break;
    case NetRequestKind::Abort:
      if (!wordMode_) {
        Abort();
        return NetQueue::Flushed;
      }
      break;
    case NetRequestKind::WordMode:
      EnterWordMode();
      break;
    case NetRequestKind::Weight:
      SetWeight(request.Value);
      break;
    case NetRequestKind::Ptt:
      SetPtt(request.Value != 0);
      break;
    case NetRequestKind::Tune:
      Tune(request.Value);
      return NetQueue::Flushed;
    case NetRequestKind::PttLead:
      SetPttLead(request.Value);
      break;
    case NetRequestKind::Volume:
      SetVolume(request.Value);
      break;
    default:
      break;
  }
  return NetQueue::Kept;
}

void NetKeyer::UpdateMonitor() {
  state_.MonitorOn = start_.MonitorOn != 0 && tone_ != 0 && volume_ != 0 ? 1 : 0;
}

void NetKeyer::SetTone(int hz) {
  tone_ = hz;
  if (hz != 0) {
    state_.ToneHz = static_cast<uint16_t>(hz);
  }
  UpdateMonitor();
}

void NetKeyer::SetVolume(int volume) {
  volume_ = volume;
  UpdateMonitor();
}

void NetKeyer::SetWeight(int weight) {
  const int units = WeightUnits(weight);
  state_.DashUnits = static_cast<uint8_t>(start_.DashUnits + units);
  state_.GapUnits = static_cast<uint8_t>(start_.GapUnits > units ? start_.GapUnits - units : 0);
}

// The keyer's own lead, set at start-up or by the utility, is the floor: a network request can
// lengthen the lead of the network's texts, never shorten it, and leaves the utility's texts and
// the paddle alone.
void NetKeyer::SetPttLead(int milliseconds) {
  sequencer_.SetNetworkLead(MillisecondsToTicks(static_cast<uint16_t>(milliseconds)));
}

void NetKeyer::Reset() {
  Abort();
  wordMode_ = false;
  sequencer_.RestoreSpeed(start_.SpeedDivisor);
  sequencer_.SetNetworkLead(0);
  state_.ToneHz = start_.ToneHz;
  state_.DashUnits = start_.DashUnits;
  state_.GapUnits = start_.GapUnits;
  state_.CharGapUnits = start_.CharGapUnits;
  tone_ = start_.ToneHz;
  volume_ = 100;
  UpdateMonitor();
}

// Word mode only makes ESC 4 ignored until ESC 0: it flushes nothing and cuts no element.
void NetKeyer::EnterWordMode() {
  wordMode_ = true;
}
