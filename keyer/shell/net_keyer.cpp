// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/net_keyer.h"

#include <cstring>

#include "keyer/engine/encoder.h"
#include "keyer/engine/keyer_tick.h"
#include "keyer/engine/timebase.h"
#include "keyer/shell/net_settings.h"
#include "platform/pc/machine.h"
#include "protocol/keyer_protocol.h"

namespace {

constexpr uint8_t McrRts = 0x02;      // MCR bit 1: the PTT line
constexpr int LongestCharacter = 13;  // codes of "." and "?"
constexpr int ChunkSpaces = 79;       // leading spaces the lead's text holds beside its character

bool IsEvent(uint8_t item) {
  return item == NetSpeedUp || item == NetSpeedDown || item == NetSetWpm ||
         item == NetReplyAfterMark || item == NetReplyHere;
}

bool IsReply(uint8_t item) {
  return item == NetReplyAfterMark || item == NetReplyHere;
}

// The element codes of one character, as the encoder gives them for a text of that character.
int CodesOf(uint8_t character, uint16_t (&codes)[ElementListCapacity + 1]) {
  KeyerText<255> text{};
  text.Length = 1;
  text.Chars[0] = character;
  EncodeText(text, codes);
  return codes[0];
}

}  // namespace

NetKeyer::NetKeyer(KeyerState& state, KeyerDevices& devices, Machine& machine)
    : state_(state), devices_(devices), machine_(machine), tone_(state.ToneHz) {
  start_ = {state.SpeedDivisor, state.PttDelayTicks, state.ToneHz,   state.DashUnits,
            state.GapUnits,     state.CharGapUnits,  state.MonitorOn};
}

int NetKeyer::ItemSize(uint8_t item) {
  if (IsReply(item)) {
    return 5;
  }
  return item == NetSetWpm ? 2 : 1;
}

uint32_t NetKeyer::ReplyAt(uint64_t position) const {
  uint32_t reply = 0;
  for (int byte = 0; byte < 4; ++byte) {
    reply |= static_cast<uint32_t>(At(position + 1 + byte)) << (8 * byte);
  }
  return reply;
}

void NetKeyer::Tick() {
  // The lead's text goes back to the loader as the front handed it over, should a send-text
  // command with an empty text have cleared InputText meanwhile (that command stops nothing).
  if (record_.Mode == NetKeyingState::Lead && state_.LoadPending != 0 && state_.RepeatOn == 0 &&
      static_cast<int32_t>(state_.SendLead) >= static_cast<int32_t>(state_.PttDelayTicks)) {
    state_.InputText = record_.Chunk;
  }
  if (record_.Mode == NetKeyingState::Sending && state_.ElementIndex >= 1) {
    TopUp();
  }
  const BeforeTick before{state_.ElementIndex, state_.ElementList[0], state_.ManualTx};

  KeyerTick(state_, devices_.Io, devices_.Tone);

  switch (record_.Mode) {
    case NetKeyingState::Lead:
      if (state_.LoadPending == 0) {
        // The lead is over and the loader has encoded the lead's text.
        record_.Mode = state_.ElementIndex != 0 ? NetKeyingState::Sending : NetKeyingState::Idle;
        record_.Base = 0;
        record_.LastMark = 0;
        for (uint16_t code = 1; code <= state_.ElementList[0]; ++code) {
          if (state_.ElementList[code] == Dot || state_.ElementList[code] == Dash) {
            record_.LastMark = code;
          }
        }
      }
      break;
    case NetKeyingState::Sending:
      if (state_.ElementIndex != 0) {
        FireEvents(record_.Base + state_.ElementIndex - 1);
      } else if (before.ElementIndex < before.Count ||
                 (before.ManualTx == 0 && state_.ManualTx != 0)) {
        Abandon();  // the paddle broke in
      } else {
        FireEvents(UINT64_MAX);  // the list has ended
        record_.Mode = NetKeyingState::Idle;
      }
      break;
    case NetKeyingState::Tune:
      RunTune();
      break;
    default:
      break;
  }
  if (record_.BreakPending != 0) {
    record_.BreakPending = 0;
    machine_.Emit(NetBreakToken | record_.BreakBound);
  }
  if (record_.Mode == NetKeyingState::Idle) {
    AdvanceIdle(true);
  }
}

bool NetKeyer::EngineIdle() const {
  return state_.ElementIndex == 0 && state_.LoadPending == 0 && state_.ManualTx == 0 &&
         state_.RepeatOn == 0 && record_.Mode == NetKeyingState::Idle;
}

// With nothing being sent: changes at the head of the queue take effect, and a character starts
// a transmission as a send-text command would. The spaces before the first character are keyed
// after the lead; spaces, gaps and changes that no character follows yet wait for one. Replies
// leave only from the tick (mayEmit).
void NetKeyer::AdvanceIdle(bool mayEmit) {
  while (record_.Head != tail_) {
    const uint8_t item = At(record_.Head);
    if (IsEvent(item)) {
      if (IsReply(item) && !mayEmit) {
        return;
      }
      NetKeyingState::Event event{0, IsReply(item) ? ReplyAt(record_.Head) : 0, item,
                                  item == NetSetWpm ? At(record_.Head + 1) : uint8_t{0}};
      record_.Head += ItemSize(item);
      Fire(event);
      continue;
    }
    if (!EngineIdle()) {
      return;
    }
    uint64_t next = record_.Head;
    while (next != tail_ && (At(next) == ' ' || At(next) == NetHalfGap)) {
      ++next;
    }
    if (next == tail_) {
      return;
    }
    if (IsEvent(At(next))) {
      // Nothing keyable before the change: the spaces and gaps take no time.
      if (IsReply(At(next)) && !mayEmit) {
        return;
      }
      record_.Head = next;
      continue;
    }
    StartText(record_.Head, next);
    return;
  }
}

void NetKeyer::StartText(uint64_t first, uint64_t character) {
  KeyerText<80>& chunk = record_.Chunk;
  chunk.Length = 0;
  for (uint64_t position = first; position < character; ++position) {
    if (At(position) == ' ' && chunk.Length < ChunkSpaces) {
      chunk.Chars[chunk.Length++] = ' ';
    }
  }
  chunk.Chars[chunk.Length++] = At(character);
  record_.Head = character + 1;
  // As the send-text command starts a text: one change, with PTT on.
  state_.InputText = chunk;
  state_.LoadPending = 1;
  state_.RepeatOn = 0;
  state_.SendLead = 0;
  state_.UnitCount = 0;
  state_.ElementIndex = 0;
  WriteLines(state_, devices_.Io, McrPtt);
  record_.Mode = NetKeyingState::Lead;
}

// Encodes queued characters onto the end of the playing list while fewer codes than the longest
// character are left after the current one; the engine plays at most one code a tick, so the
// list never ends while a character is queued. With PTT held, a gap keeps the list from ending.
void NetKeyer::TopUp() {
  uint16_t codes[ElementListCapacity + 1];
  while (state_.ElementList[0] - state_.ElementIndex < LongestCharacter) {
    if (record_.Head == tail_) {
      if (record_.PttHeld != 0 && state_.ElementIndex == state_.ElementList[0] && Room(1)) {
        const uint16_t gap = Gap;
        Append(&gap, 1);
      }
      return;
    }
    const uint8_t item = At(record_.Head);
    if (IsEvent(item)) {
      if (!TakeEvent(record_.Head)) {
        return;
      }
      record_.Head += ItemSize(item);
      continue;
    }
    int count = 0;
    if (item == NetHalfGap) {
      codes[1] = Gap;
      codes[2] = Gap;
      count = 2;
    } else {
      count = CodesOf(item, codes);
    }
    if (!Room(count)) {
      return;
    }
    Append(codes + 1, count);
    ++record_.Head;
  }
}

// Makes room for codes at the end of the list by moving the codes still to play to its start.
// The current code stays at position 2 or later: the paddle breaks in only after position 1.
bool NetKeyer::Room(int codes) {
  uint16_t* list = state_.ElementList;
  if (list[0] + codes <= ElementListCapacity) {
    return true;
  }
  if (state_.ElementIndex < 3) {
    return false;
  }
  const uint16_t shift = static_cast<uint16_t>(state_.ElementIndex - 2);
  std::memmove(list + 1, list + 1 + shift, (list[0] - shift) * sizeof list[0]);
  list[0] = static_cast<uint16_t>(list[0] - shift);
  state_.ElementIndex = static_cast<uint16_t>(state_.ElementIndex - shift);
  record_.Base += shift;
  return list[0] + codes <= ElementListCapacity;
}

void NetKeyer::Append(const uint16_t* codes, int count) {
  uint16_t* list = state_.ElementList;
  for (int code = 0; code < count; ++code) {
    list[++list[0]] = codes[code];
    if (codes[code] == Dot || codes[code] == Dash) {
      record_.LastMark = record_.Base + list[0];
    }
  }
}

bool NetKeyer::TakeEvent(uint64_t position) {
  if (record_.EventCount == NetEventCapacity) {
    return false;
  }
  const uint8_t item = At(position);
  const uint64_t here = record_.Base + state_.ElementList[0];
  record_.Events[record_.EventCount++] = {item == NetReplyAfterMark ? record_.LastMark : here,
                                          IsReply(item) ? ReplyAt(position) : 0, item,
                                          item == NetSetWpm ? At(position + 1) : uint8_t{0}};
  return true;
}

// Fires, in queue order, the events whose point the keying has passed.
void NetKeyer::FireEvents(uint64_t played) {
  int kept = 0;
  for (int event = 0; event < record_.EventCount; ++event) {
    if (record_.Events[event].Position <= played) {
      Fire(record_.Events[event]);
    } else {
      record_.Events[kept++] = record_.Events[event];
    }
  }
  record_.EventCount = static_cast<uint8_t>(kept);
}

void NetKeyer::Fire(const NetKeyingState::Event& event) {
  switch (event.Item) {
    case NetSpeedUp:
      StepSpeed(1);
      break;
    case NetSpeedDown:
      StepSpeed(-1);
      break;
    case NetSetWpm:
      ApplyWpm(event.Wpm);
      break;
    default:
      machine_.Emit(event.Reply);
      break;
  }
}

void NetKeyer::ApplyWpm(int wpm) {
  record_.Wpm = static_cast<uint8_t>(wpm);
  record_.DivisorOfWpm = WpmToSpeedDivisor(wpm);
  state_.SpeedDivisor = record_.DivisorOfWpm;
}

// "+" and "-" step from the speed the front set, or from what the keyer keys now when another
// program has changed the speed since.
void NetKeyer::StepSpeed(int direction) {
  int wpm = record_.Wpm;
  if (wpm == 0 || state_.SpeedDivisor != record_.DivisorOfWpm) {
    wpm = SpeedDivisorToWpm(state_.SpeedDivisor);
  }
  wpm += 2 * direction;
  ApplyWpm(wpm < NetMinWpm ? NetMinWpm : (wpm > NetMaxWpm ? NetMaxWpm : wpm));
}

void NetKeyer::RunTune() {
  if (state_.ManualTx != 0 || state_.PaddleLead != 0 || state_.DotRun != 0 || state_.DashRun != 0) {
    // The paddle takes over; its lead has set the lines.
    devices_.Tone.ToneOff();
    record_.Mode = NetKeyingState::Idle;
    return;
  }
  if (--record_.TuneTicks == 0) {
    devices_.Tone.ToneOff();
    WriteLines(state_, devices_.Io, record_.PttHeld != 0 ? McrPtt : McrOff);
    record_.Mode = NetKeyingState::Idle;
    return;
  }
  if (state_.MonitorOn != 0) {
    devices_.Tone.ToneOn(state_.ToneHz);
  }
  WriteLines(state_, devices_.Io, McrKey);
}

void NetKeyer::Flush() {
  record_.Head = tail_;
  record_.EventCount = 0;
  if (record_.Mode == NetKeyingState::Tune) {
    devices_.Tone.ToneOff();
  }
  record_.Mode = NetKeyingState::Idle;
}

void NetKeyer::Abandon() {
  Flush();
  record_.PttHeld = 0;
  record_.BreakPending = 1;
  record_.BreakBound = nextReply_;
}

bool NetKeyer::Queue(std::string_view items) {
  if (items.size() > Free()) {
    return false;
  }
  for (const char item : items) {
    items_[tail_++ % NetQueueCapacity] = static_cast<uint8_t>(item);
  }
  if (record_.Mode == NetKeyingState::Idle) {
    AdvanceIdle(false);
  }
  return true;
}

NetQueue NetKeyer::Apply(const NetRequest& request) {
  switch (request.Kind) {
    case NetRequestKind::Reset:
      Reset();
      return NetQueue::Flushed;
    case NetRequestKind::Speed:
      SetSpeed(request.Value);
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
      return NetQueue::Flushed;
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

void NetKeyer::SetSpeed(int wpm) {
  if (record_.Mode == NetKeyingState::Idle && Unsent() == 0) {
    ApplyWpm(wpm);
  } else if (!Queue(NetSpeedItem(wpm))) {
    ApplyWpm(wpm);
  }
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

void NetKeyer::SetPttLead(int milliseconds) {
  state_.PttDelayTicks = MillisecondsToTicks(static_cast<uint16_t>(milliseconds));
}

void NetKeyer::SetPtt(bool on) {
  record_.PttHeld = on ? 1 : 0;
  if (!EngineIdle()) {
    return;  // PTT drops when the text ends
  }
  const bool pttOn = (devices_.Io.In(state_.UartPort[4]) & McrRts) != 0;
  if (on && !pttOn) {
    WriteLines(state_, devices_.Io, McrPtt);
  } else if (!on && pttOn) {
    WriteLines(state_, devices_.Io, McrOff);
  }
}

void NetKeyer::Tune(int seconds) {
  Flush();
  StopAllKeying(state_, devices_, McrKey);
  state_.LoadPending = 0;
  record_.Mode = NetKeyingState::Tune;
  record_.TuneTicks = static_cast<uint32_t>(seconds) * TuneTicksPerSecond;
  if (state_.MonitorOn != 0) {
    devices_.Tone.ToneOn(state_.ToneHz);
  }
}

void NetKeyer::Abort() {
  Flush();
  record_.PttHeld = 0;
  StopAllKeying(state_, devices_);
  state_.LoadPending = 0;
}

void NetKeyer::Reset() {
  Abort();
  wordMode_ = false;
  state_.SpeedDivisor = start_.SpeedDivisor;
  state_.PttDelayTicks = start_.PttDelayTicks;
  state_.ToneHz = start_.ToneHz;
  state_.DashUnits = start_.DashUnits;
  state_.GapUnits = start_.GapUnits;
  state_.CharGapUnits = start_.CharGapUnits;
  tone_ = start_.ToneHz;
  volume_ = 100;
  UpdateMonitor();
  record_.Wpm = 0;
  record_.DivisorOfWpm = 0;
}

void NetKeyer::EnterWordMode() {
  Abort();
  wordMode_ = true;
}

void NetKeyer::CommandRan(uint8_t command) {
  const bool takesOver =
      command == CmdPttToggle || (command == CmdPassText && state_.InputText.Length != 0);
  if (takesOver && record_.Mode != NetKeyingState::Idle) {
    Abandon();
  } else if (command == CmdPttToggle && (devices_.Io.In(state_.UartPort[4]) & McrRts) == 0) {
    record_.PttHeld = 0;
  }
}

void CommandHandlerBesideNet(Registers& regs, InterruptCall& call, KeyerState& state,
                             KeyerDevices& devices, const VectorTarget& oldSoftIntVector,
                             NetKeyer& keyer) {
  const uint8_t command = regs.Al();
  if (regs.Ah() != KeyerFunction || (command != CmdPttToggle && command != CmdPassText)) {
    CommandHandler(regs, call, state, devices, oldSoftIntVector);
    return;
  }
  devices.Io.DisableInterrupts();
  CommandHandler(regs, call, state, devices, oldSoftIntVector);
  keyer.CommandRan(command);
  devices.Io.EnableInterrupts();
}
