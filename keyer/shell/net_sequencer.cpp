// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/net_sequencer.h"

#include <cstring>

#include "keyer/engine/encoder.h"
#include "keyer/engine/keyer_tick.h"
#include "keyer/engine/timebase.h"
#include "keyer/shell/net_settings.h"
#include "platform/pc/machine.h"

namespace {

constexpr int LongestCharacter = 13;  // codes of "." and "?"
constexpr int ChunkSpaces = 79;       // leading spaces the lead's text holds beside its character

// The element codes of one character, as the encoder gives them for a text of that character.
int CodesOf(uint8_t character, uint16_t (&codes)[ElementListCapacity + 1]) {
  KeyerText<255> text{};
  text.Length = 1;
  text.Chars[0] = character;
  EncodeText(text, codes);
  return codes[0];
}

}  // namespace

NetSequencer::NetSequencer(KeyerState& state, KeyerDevices& devices, Machine& machine)
    : state_(state), devices_(devices), machine_(machine) {}

void NetSequencer::Tick() {
  RunWait();
  const bool loading = record_.Mode == NetKeyingState::Lead && RunLead();
  if (record_.Mode == NetKeyingState::Sending && state_.ElementIndex >= 1) {
    TopUp();
  }
  const BeforeTick before{state_.ElementIndex, state_.ElementList[0], state_.ManualTx};

  KeyerTick(state_, devices_.Io, devices_.Tone);

  bool tuneEnded = false;
  switch (record_.Mode) {
    case NetKeyingState::Lead:
      if (loading) {
        // The lead is over and the loader has encoded the lead's text.
        record_.Mode = state_.ElementIndex != 0 ? NetKeyingState::Sending : NetKeyingState::Idle;
        record_.Base = 0;
        record_.LastMark = 0;
        for (uint16_t code = 1; code <= state_.ElementList[0]; ++code) {
          if (state_.ElementList[code] == Dot || state_.ElementList[code] == Dash) {
            record_.LastMark = code;
          }
        }
        if (record_.MergeNext != 0 && record_.Mode == NetKeyingState::Sending) {
          // The second letter of a merged sign follows the first after an element gap.
          uint16_t codes[ElementListCapacity + 1];
          const int count = CodesOf(record_.MergeNext, codes);
          if (state_.ElementList[state_.ElementList[0]] == CharPause) {
            --state_.ElementList[0];
          }
          Append(codes + 1, count);
        }
        record_.MergeNext = 0;
      }
      break;
    case NetKeyingState::Sending:
      if (state_.ElementIndex != 0) {
        FireEvents(record_.Base + state_.ElementIndex - 1);
        const bool pastLastMark = record_.LastMark < record_.Base + state_.ElementIndex;
        record_.SinceMark = pastLastMark && record_.SinceMark != UINT32_MAX
                                ? record_.SinceMark + 1
                                : (pastLastMark ? record_.SinceMark : 0);
        if (KeyDownDue()) {
          KeyDown(At(record_.Head + 1));
          record_.Head += NetItemSize(NetKeyDown);
        }
      } else if (before.ElementIndex < before.Count ||
                 (before.ManualTx == 0 && state_.ManualTx != 0)) {
        Abandon();  // the paddle broke in
      } else {
        FireEvents(UINT64_MAX);  // the list has ended
        record_.Mode = NetKeyingState::Idle;
      }
      break;
    case NetKeyingState::Tune:
      tuneEnded = RunTune();
      break;
    default:
      break;
  }
  if (record_.BreakPending != 0) {
    record_.BreakPending = 0;
    machine_.Emit(NetBreakToken | record_.BreakBound);
  }
  if (record_.Mode == NetKeyingState::Idle) {
    if (record_.SinceTune != UINT16_MAX) {
      ++record_.SinceTune;
    }
    AdvanceIdle(true);
  }
  if (tuneEnded && record_.Mode == NetKeyingState::Idle) {
    WriteLines(state_, devices_.Io, record_.PttHeld != 0 ? McrPtt : McrOff);
  }
}

// The transmission's PTT lead, counted by the front: the keyer's own lead at least, longer when
// the network asked for a longer one or a tune has just ended. Then it waits for the speed count,
// less than a unit, so that the first element starts where the elements inside a text start and
// is keyed whole. In that tick the lead's text goes to the loader as the send-text command hands
// it over, with the keyer's lead counted as run (true). A paddle that closes meanwhile takes the
// keyer over.
bool NetSequencer::RunLead() {
  if (state_.ManualTx != 0 || state_.PaddleLead != 0) {
    Abandon();
    return false;
  }
  if (record_.LeadTicks != UINT32_MAX) {
    ++record_.LeadTicks;
  }
  int32_t wanted = state_.PttDelayTicks > networkLead_ ? state_.PttDelayTicks : networkLead_;
  if (static_cast<int32_t>(record_.LeadFloor) > wanted) {
    wanted = static_cast<int32_t>(record_.LeadFloor);
  }
  if (static_cast<int64_t>(record_.LeadTicks) <= static_cast<int64_t>(wanted)) {
    return false;
  }
  // The tick count this tick will have: the first element starts two ticks after a unit's
  // boundary, as it does after the pause before it inside a text.
  const int32_t next = state_.TickCount >= TickCountLimit ? 0 : state_.TickCount + 1;
  const int32_t divisor = state_.SpeedDivisor;
  if (divisor > 2 && next % divisor != 2) {
    return false;
  }
  state_.InputText = record_.Chunk;
  StartTextLead(state_, devices_);
  state_.SendLead = static_cast<uint16_t>(state_.PttDelayTicks > 0 ? state_.PttDelayTicks : 0);
  return true;
}

bool NetSequencer::EngineIdle() const {
  return state_.ElementIndex == 0 && state_.LoadPending == 0 && state_.ManualTx == 0 &&
         state_.PaddleLead == 0 && state_.RepeatOn == 0 && record_.Mode == NetKeyingState::Idle;
}

// With nothing being sent: changes at the head of the queue take effect, and a character starts
// a transmission as a send-text command would. The spaces before the first character are keyed
// after the lead; spaces, gaps and changes that no character follows yet wait for one. Replies
// leave only from the tick (mayEmit).
void NetSequencer::AdvanceIdle(bool mayEmit) {
  while (record_.Head != ring_.Tail() && record_.WaitTicks == 0 && record_.Paused == 0) {
    const uint8_t item = At(record_.Head);
    if (IsNetEvent(item)) {
      if (IsNetReply(item) && !mayEmit) {
        return;
      }
      NetKeyingState::Event event{0, IsNetReply(item) ? ring_.ReplyAt(record_.Head) : 0, item,
                                  NetItemSize(item) == 2 ? At(record_.Head + 1) : uint8_t{0}};
      record_.Head += NetItemSize(item);
      Fire(event);
      continue;
    }
    if (!EngineIdle()) {
      return;
    }
    if (item == NetKeyDown) {
      KeyDown(At(record_.Head + 1));
      record_.Head += NetItemSize(item);
      if (record_.Mode != NetKeyingState::Idle) {
        return;
      }
      continue;
    }
    uint64_t next = record_.Head;
    while (next != ring_.Tail() && (At(next) == ' ' || At(next) == NetHalfGap)) {
      ++next;
    }
    if (next == ring_.Tail()) {
      return;
    }
    if (IsNetEvent(At(next)) || At(next) == NetKeyDown) {
      // Nothing keyable before the change: the spaces and gaps take no time.
      if (IsNetReply(At(next)) && !mayEmit) {
        return;
      }
      record_.Head = next;
      continue;
    }
    StartText(record_.Head, next);
    return;
  }
}

void NetSequencer::StartText(uint64_t first, uint64_t character) {
  KeyerText<80>& chunk = record_.Chunk;
  chunk.Length = 0;
  for (uint64_t position = first; position < character; ++position) {
    if (At(position) == ' ' && chunk.Length < ChunkSpaces) {
      chunk.Chars[chunk.Length++] = ' ';
    }
  }
  if (At(character) == NetMerge) {
    chunk.Chars[chunk.Length++] = At(character + 1);
    record_.MergeNext = At(character + 2);
  } else {
    chunk.Chars[chunk.Length++] = At(character);
  }
  record_.Head = character + static_cast<uint64_t>(NetItemSize(At(character)));
  // PTT on at once; after a tune the key stays up for a character pause at least.
  WriteLines(state_, devices_.Io, McrPtt);
  const int32_t pause = static_cast<int32_t>(state_.CharGapUnits) * state_.SpeedDivisor;
  const int32_t since = record_.SinceTune;
  record_.LeadFloor = static_cast<uint32_t>(pause > since ? pause - since : 0);
  record_.LeadTicks = 0;
  record_.Mode = NetKeyingState::Lead;
}

// Encodes queued characters onto the end of the playing list while fewer codes than the longest
// character are left after the current one; the engine plays at most one code a tick, so the
// list never ends while a character is queued. With PTT held, a gap keeps the list from ending.
void NetSequencer::TopUp() {
  uint16_t codes[ElementListCapacity + 1];
  while (state_.ElementList[0] - state_.ElementIndex < LongestCharacter) {
    if (record_.WaitTaken != 0 || record_.WaitTicks != 0) {
      Pad();  // PTT stays on while the wait runs
      return;
    }
    if (record_.Head == ring_.Tail() || record_.Paused != 0 || At(record_.Head) == NetKeyDown) {
      if (record_.PttHeld != 0 || (record_.Head == ring_.Tail() && InTail())) {
        Pad();
      }
      return;
    }
    const uint8_t item = At(record_.Head);
    if (IsNetEvent(item)) {
      if (!TakeEvent(record_.Head)) {
        return;
      }
      record_.Head += NetItemSize(item);
      continue;
    }
    int count = 0;
    if (item == NetHalfGap) {
      codes[1] = Gap;
      codes[2] = Gap;
      count = 2;
    } else if (item == NetMerge) {
      // The first letter without its character pause, then the second.
      uint16_t second[ElementListCapacity + 1];
      count = CodesOf(At(record_.Head + 1), codes);
      if (count > 0 && codes[count] == CharPause) {
        --count;
      }
      const int more = CodesOf(At(record_.Head + 2), second);
      for (int code = 1; code <= more; ++code) {
        codes[++count] = second[code];
      }
    } else {
      count = CodesOf(item, codes);
    }
    if (!Room(count)) {
      return;
    }
    Append(codes + 1, count);
    record_.Head += static_cast<uint64_t>(NetItemSize(item));
  }
}

// A gap on the end of the list when its last code is playing: the transmission goes on.
void NetSequencer::Pad() {
  if (state_.ElementIndex == state_.ElementList[0] && Room(1)) {
    const uint16_t gap = Gap;
    Append(&gap, 1);
  }
}

// Makes room for codes at the end of the list by moving the codes still to play to its start.
// The current code stays at position 2 or later: the paddle breaks in only after position 1.
bool NetSequencer::Room(int codes) {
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

void NetSequencer::Append(const uint16_t* codes, int count) {
  uint16_t* list = state_.ElementList;
  for (int code = 0; code < count; ++code) {
    list[++list[0]] = codes[code];
    if (codes[code] == Dot || codes[code] == Dash) {
      record_.LastMark = record_.Base + list[0];
    }
  }
}

bool NetSequencer::TakeEvent(uint64_t position) {
  if (record_.EventCount == NetEventCapacity) {
    return false;
  }
  const uint8_t item = At(position);
  // A speed takes effect when the mark before it ends, so that the pauses after that mark run at
  // the new speed and the next element starts whole on its unit count.
  const uint64_t here = record_.Base + state_.ElementList[0];
  const bool afterMark = item == NetReplyAfterMark || !IsNetReply(item);
  record_.Events[record_.EventCount++] = {afterMark ? record_.LastMark : here,
                                          IsNetReply(item) ? ring_.ReplyAt(position) : 0, item,
                                          NetItemSize(item) == 2 ? At(position + 1) : uint8_t{0}};
  if (item == NetWait) {
    record_.WaitTaken = 1;
  }
  return true;
}

// Fires, in queue order, the events whose point the keying has passed.
void NetSequencer::FireEvents(uint64_t played) {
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

void NetSequencer::Fire(const NetKeyingState::Event& event) {
  switch (event.Item) {
    case NetSpeedUp:
      StepSpeed(1);
      break;
    case NetSpeedDown:
      StepSpeed(-1);
      break;
    case NetSetWpm:
      ApplyWpm(event.Argument);
      break;
    case NetPttHold:
      SetPtt(event.Argument != 0);
      break;
    case NetWait:
      record_.WaitTaken = 0;
      record_.WaitTicks = static_cast<uint32_t>(event.Argument) * TuneTicksPerSecond;
      break;
    default:
      machine_.Emit(event.Reply);
      break;
  }
}

void NetSequencer::ApplyWpm(int wpm) {
  record_.Wpm = static_cast<uint8_t>(wpm);
  record_.DivisorOfWpm = WpmToSpeedDivisor(wpm);
  state_.SpeedDivisor = record_.DivisorOfWpm;
}

// "+" and "-" step from the speed the front set, or from what the keyer keys now when another
// program has changed the speed since.
void NetSequencer::StepSpeed(int direction) {
  int wpm = record_.Wpm;
  if (wpm == 0 || state_.SpeedDivisor != record_.DivisorOfWpm) {
    wpm = SpeedDivisorToWpm(state_.SpeedDivisor);
  }
  wpm += 2 * direction;
  ApplyWpm(wpm < NetMinWpm ? NetMinWpm : (wpm > NetMaxWpm ? NetMaxWpm : wpm));
}

// True in the tick the tune's seconds are over: the caller sets the lines once it knows whether
// a text follows, so that PTT does not drop between the carrier and the text.
bool NetSequencer::RunTune() {
  if (state_.ManualTx != 0 || state_.PaddleLead != 0 || state_.DotRun != 0 || state_.DashRun != 0) {
    // The paddle takes over; its lead has set the lines.
    devices_.Tone.ToneOff();
    record_.Mode = NetKeyingState::Idle;
    return false;
  }
  if (--record_.TuneTicks == 0) {
    devices_.Tone.ToneOff();
    record_.Mode = NetKeyingState::Idle;
    record_.SinceTune = 0;
    return true;
  }
  if (state_.MonitorOn != 0) {
    devices_.Tone.ToneOn(state_.ToneHz);
  }
  WriteLines(state_, devices_.Io, McrKey);
  return false;
}

void NetSequencer::Flush() {
  record_.Head = ring_.Tail();
  record_.EventCount = 0;
  record_.WaitTicks = 0;
  record_.WaitTaken = 0;
  record_.MergeNext = 0;
  if (record_.Mode == NetKeyingState::Tune) {
    devices_.Tone.ToneOff();
  }
  record_.Mode = NetKeyingState::Idle;
}

void NetSequencer::Abandon() {
  Flush();
  record_.PttHeld = 0;
  record_.BreakPending = 1;
  record_.BreakBound = nextReply_;
}

bool NetSequencer::Queue(std::string_view items) {
  if (!ring_.Push(items, record_.Head)) {
    return false;
  }
  if (record_.Mode == NetKeyingState::Idle) {
    AdvanceIdle(false);
  }
  return true;
}

bool NetSequencer::SetSpeed(int wpm) {
  if (record_.Mode == NetKeyingState::Idle && Unsent() == 0) {
    ApplyWpm(wpm);
    return true;
  }
  return Queue(NetSpeedItem(wpm));
}

void NetSequencer::SetPtt(bool on) {
  record_.PttHeld = on ? 1 : 0;
  if (!EngineIdle()) {
    return;  // PTT drops when the text ends
  }
  const bool pttOn = PttLineOn(state_, devices_.Io);
  if (on && !pttOn) {
    WriteLines(state_, devices_.Io, McrPtt);
  } else if (!on && pttOn) {
    WriteLines(state_, devices_.Io, McrOff);
  }
}

void NetSequencer::Tune(int seconds) {
  Flush();
  KeyDown(seconds);
}

// Key down for `seconds` from now, the queue kept: the key-down of a tune or of the queue.
void NetSequencer::KeyDown(int seconds) {
  if (seconds <= 0) {
    return;
  }
  StopAllKeying(state_, devices_, McrKey);
  state_.LoadPending = 0;
  record_.Mode = NetKeyingState::Tune;
  record_.TuneTicks = static_cast<uint32_t>(seconds) * TuneTicksPerSecond;
  if (state_.MonitorOn != 0) {
    devices_.Tone.ToneOn(state_.ToneHz);
  }
}

void NetSequencer::Abort() {
  Flush();
  record_.PttHeld = 0;
  StopAllKeying(state_, devices_);
  state_.LoadPending = 0;
}

void NetSequencer::RestoreSpeed(int16_t divisor) {
  state_.SpeedDivisor = divisor;
  record_.Wpm = 0;
  record_.DivisorOfWpm = 0;
}

// A key-down at the head is due once the text before it has been keyed to its last character
// pause, the events before it fired.
bool NetSequencer::KeyDownDue() const {
  return record_.Head != ring_.Tail() && At(record_.Head) == NetKeyDown &&
         record_.EventCount == 0 && record_.Paused == 0 && record_.WaitTicks == 0 &&
         record_.WaitTaken == 0 && record_.Base + state_.ElementIndex >= record_.LastMark + 2;
}

void NetSequencer::RunWait() {
  if (record_.WaitTicks != 0) {
    --record_.WaitTicks;
  }
}

void NetSequencer::Pause(bool paused) {
  record_.Paused = paused ? 1 : 0;
  if (!paused && record_.Mode == NetKeyingState::Idle) {
    AdvanceIdle(false);
  }
}

// Whether a text's tail holds PTT past the code playing now: its time after the last mark is
// not over when that code ends.
bool NetSequencer::InTail() const {
  if (!tailOn_) {
    return false;
  }
  const uint32_t divisor = static_cast<uint32_t>(state_.SpeedDivisor);
  const uint16_t code = state_.ElementList[state_.ElementIndex];
  const uint32_t units = code == CharPause ? state_.CharGapUnits
                         : code == Gap     ? state_.GapUnits
                         : code == Dash    ? state_.DashUnits
                                           : state_.DotUnits;
  const uint32_t left = units > state_.UnitCount ? (units - state_.UnitCount) * divisor : 0;
  return record_.SinceMark + left < 3u * state_.DotUnits * divisor + tailExtra_;
}
