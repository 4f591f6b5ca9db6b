// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/box_keyer.h"

#include "keyer/engine/timebase.h"
#include "keyer/shell/net_items.h"
#include "keyer/shell/net_settings.h"
#include "platform/pc/machine.h"

namespace {

constexpr uint8_t McrDtr = 0x01;  // MCR bit 0: the key line

// The queue's item for a character of the box, or 0 for one the keyer cannot key. The chip's
// "=" (BT) is the keyer's hyphen, -...-; "|" is the chip's half space.
uint8_t QueueItemOf(uint8_t character) {
  if ((character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9') ||
      character == '.' || character == '/' || character == '?' || character == '+' ||
      character == '-' || character == ' ') {
    return character;
  }
  if (character == '=') {
    return '-';
  }
  if (character == '|') {
    return NetHalfGap;
  }
  return 0;
}

std::string ItemWithArgument(NetItem item, uint8_t argument) {
  return {static_cast<char>(item), static_cast<char>(argument)};
}

}  // namespace

BoxKeyer::BoxKeyer(KeyerState& state, KeyerDevices& devices, Machine& machine,
                   NetSequencer& sequencer, ExtraContactsLine* paddle)
    : state_(state), devices_(devices), machine_(machine), sequencer_(sequencer), paddle_(paddle) {}

void BoxKeyer::Tick() {
  ++record_.Ticks;
  sequencer_.Tick();
  if (record_.KeyImmediate != 0 && sequencer_.Record().Mode != NetKeyingState::Tune) {
    record_.KeyImmediate = 0;  // it ran out, or the paddle took over
  }
  DropTakenSlots();
  if (record_.HostOpen != 0) {
    EchoPaddle();
    Report();
  }
  record_.BrokenIn = BrokenIn() ? 1 : 0;
}

void BoxKeyer::DropTakenSlots() {
  const uint64_t head = sequencer_.Record().Head;
  while (record_.SlotHead != record_.SlotTail &&
         record_.SlotTo[record_.SlotHead % BoxBufferSlots] <= head) {
    ++record_.SlotHead;
  }
}

bool BoxKeyer::BrokenIn() const {
  return state_.ManualTx != 0 || state_.PaddleLead != 0;
}

// Whether the front has keyed all it was given: nothing left in the queue and no mark left to
// play (a text's last character pause may still run).
bool BoxKeyer::FrontDrained() const {
  if (sequencer_.Unsent() != 0) {
    return false;
  }
  const NetKeyingState& front = sequencer_.Record();
  switch (front.Mode) {
    case NetKeyingState::Idle:
      return state_.ElementIndex == 0 && state_.LoadPending == 0 && front.WaitTicks == 0;
    case NetKeyingState::Sending:
      return front.WaitTicks == 0 && front.WaitTaken == 0 &&
             front.LastMark < front.Base + state_.ElementIndex;
    default:
      return false;
  }
}

uint8_t BoxKeyer::Status() const {
  const NetKeyingState& front = sequencer_.Record();
  uint8_t status = 0;
  if (Used() != 0 || !FrontDrained()) {
    status |= BoxStatusBusy;
  }
  if (BrokenIn()) {
    status |= BoxStatusBreakIn;
  }
  if (Used() > BoxXoffSlots) {
    status |= BoxStatusXoff;
  }
  if (front.WaitTicks != 0 || (front.Mode == NetKeyingState::Tune && record_.KeyImmediate == 0)) {
    status |= BoxStatusWait;
  }
  if (record_.KeyImmediate != 0) {
    status |= BoxStatusKeyDown;
  }
  return status;
}

// The status when it changes, and the speed pot when another than the box has changed the
// keyer's speed while the box has nothing in hand.
void BoxKeyer::Report() {
  const uint8_t status = Status();
  if (status != record_.Status) {
    record_.Status = status;
    machine_.Emit(BoxTokenOf(BoxTokenStatus, status));
  }
  if ((status & BoxStatusBusy) == 0 && state_.SpeedDivisor != record_.SeenDivisor) {
    record_.SeenDivisor = state_.SpeedDivisor;
    if (state_.SpeedDivisor != record_.BoxDivisor) {
      machine_.Emit(BoxTokenOf(BoxTokenPot, static_cast<uint64_t>(KeyerWpm())));
    }
  }
}

// The key line's edges while the paddle keys, for the echo of what the operator sends by hand.
void BoxKeyer::EchoPaddle() {
  if (record_.PaddleEcho == 0 || (!BrokenIn() && record_.PaddleKey == 0)) {
    return;
  }
  const uint8_t key = (devices_.Io.In(state_.UartPort[4]) & McrDtr) != 0 ? 1 : 0;
  if (key != record_.PaddleKey) {
    record_.PaddleKey = key;
    machine_.Emit(BoxTokenOf(key != 0 ? BoxTokenKeyDown : BoxTokenKeyUp, record_.Ticks));
  }
}

// The queue's items for one item of the box's buffer: a character with its echo before it.
std::string BoxKeyer::QueueItems(std::string_view items) {
  const auto item = static_cast<uint8_t>(items[0]);
  const uint8_t argument = items.size() > 1 ? static_cast<uint8_t>(items[1]) : 0;
  std::string queued;
  auto character = [&](uint8_t c) {
    if (c < 0x20 || c >= 0x80) {
      return;  // a merged letter that is no character: nothing to key or echo
    }
    if (serialEcho_) {
      queued += NetReplyItem(BoxEchoReply | c, false);
    }
    if (QueueItemOf(c) != 0) {
      queued.push_back(static_cast<char>(QueueItemOf(c)));
    }
  };
  switch (item) {
    case BoxItemSpeed:
      record_.BoxDivisor = WpmToSpeedDivisor(argument);
      return NetSpeedItem(argument);
    case BoxItemCancelSpeed: {
      const int wpm = immediateWpm_ != 0 ? immediateWpm_ : SpeedDivisorToWpm(openDivisor_);
      record_.BoxDivisor = WpmToSpeedDivisor(wpm);
      return NetSpeedItem(wpm);
    }
    case BoxItemPtt:
      return ItemWithArgument(NetPttHold, argument != 0 ? 1 : 0);
    case BoxItemKeyDown:
      return ItemWithArgument(NetKeyDown, argument);
    case BoxItemWait:
      return ItemWithArgument(NetWait, argument);
    case BoxItemMerge: {
      const uint8_t first = QueueItemOf(argument);
      const uint8_t second = QueueItemOf(static_cast<uint8_t>(items[2]));
      if (first == 0 || second == 0 || first < 'A' || second < 'A') {
        // Not two letters of the keyer's: keyed one after the other.
        character(argument);
        character(static_cast<uint8_t>(items[2]));
        return queued;
      }
      if (serialEcho_) {
        queued += NetReplyItem(BoxEchoReply | argument, false);
      }
      queued += {static_cast<char>(NetMerge), static_cast<char>(first), static_cast<char>(second)};
      if (serialEcho_) {
        queued += NetReplyItem(BoxEchoReply | static_cast<uint8_t>(items[2]), false);
      }
      return queued;
    }
    default:
      character(item);
      return queued;
  }
}

bool BoxKeyer::Buffer(std::string_view items) {
  DropTakenSlots();
  if (Used() >= BoxBufferSlots || items.empty()) {
    return false;
  }
  const std::string queued = QueueItems(items);
  if (queued.empty()) {
    return true;
  }
  const uint64_t from = sequencer_.Record().Head + sequencer_.Unsent();
  if (!sequencer_.Queue(queued)) {
    return false;
  }
  const uint32_t slot = record_.SlotTail++ % BoxBufferSlots;
  record_.SlotFrom[slot] = from;
  record_.SlotTo[slot] = from + queued.size();
  return true;
}

// The last item goes when nothing after it is queued and the front has not begun it.
void BoxKeyer::Backspace() {
  DropTakenSlots();
  if (Used() == 0) {
    return;
  }
  const uint32_t slot = (record_.SlotTail - 1) % BoxBufferSlots;
  const uint64_t tail = sequencer_.Record().Head + sequencer_.Unsent();
  if (record_.SlotTo[slot] == tail && record_.SlotFrom[slot] >= sequencer_.Record().Head &&
      sequencer_.Unqueue(record_.SlotFrom[slot])) {
    --record_.SlotTail;
  }
}

void BoxKeyer::Clear() {
  record_.SlotHead = record_.SlotTail;
  record_.KeyImmediate = 0;
  sequencer_.Abort();
}

void BoxKeyer::Pause(bool paused) {
  sequencer_.Pause(paused);
}

void BoxKeyer::KeyImmediate(bool down) {
  if (down) {
    sequencer_.Tune(BoxKeyImmediateSeconds);
    record_.KeyImmediate = 1;
  } else if (record_.KeyImmediate != 0) {
    record_.KeyImmediate = 0;
    if (sequencer_.Record().Mode == NetKeyingState::Tune) {
      sequencer_.Abort();
    }
  }
}

// The host's contacts are the paddle's: the dot contact reads on DSR, the dash on DCD.
void BoxKeyer::SoftwarePaddle(uint8_t contacts) {
  if (paddle_ != nullptr) {
    paddle_->Hold(static_cast<uint8_t>(((contacts & BoxSoftwareDit) != 0 ? LineDsr : 0) |
                                       ((contacts & BoxSoftwareDah) != 0 ? LineDcd : 0)));
  }
}

int BoxKeyer::KeyerWpm() const {
  return SpeedDivisorToWpm(state_.SpeedDivisor);
}

void BoxKeyer::HostOpen(bool open) {
  // A host opening or closing finds the software paddle open: no contact a logger left closed
  // (it may have gone without closing the host) keys on.
  SoftwarePaddle(0);
  if (open) {
    if (record_.HostOpen == 0) {  // a second host open keeps what the first found
      start_ = {state_.PttDelayTicks, state_.VoxDelayTicks, state_.ToneHz,      state_.DotUnits,
                state_.DashUnits,     state_.GapUnits,      state_.CharGapUnits};
    }
    record_.HostOpen = 1;
    record_.Status = Status();
    record_.SeenDivisor = state_.SpeedDivisor;
    record_.BoxDivisor = state_.SpeedDivisor;
    record_.PaddleEcho = 0;
    applied_ = BoxSettings{};
    serialEcho_ = (applied_.ModeRegister & BoxModeSerialEcho) != 0;
    immediateWpm_ = 0;
    openDivisor_ = state_.SpeedDivisor;
    // The chip's letter space: three dots after a character's last element, the element gap
    // one of them, so a word space is seven. Loggers that pace their characters themselves
    // (fldigi sends each letter when the one before should have ended, and a word space as a
    // pause) count on it; the keyer's longer pause would fall a dot behind at every letter.
    state_.CharGapUnits = static_cast<uint8_t>(2 * start_.DotUnits);
    sequencer_.SetTextTail(true, 0);
    return;
  }
  Clear();
  sequencer_.Pause(false);
  sequencer_.SetTextTail(false, 0);
  record_.HostOpen = 0;
  // The keyer's own settings come back with the host gone; its speed stays as the host left it,
  // as a speed the utility set would.
  state_.PttDelayTicks = start_.PttDelayTicks;
  state_.VoxDelayTicks = start_.VoxDelayTicks;
  state_.ToneHz = start_.ToneHz;
  state_.DashUnits = start_.DashUnits;
  state_.GapUnits = start_.GapUnits;
  state_.CharGapUnits = start_.CharGapUnits;
}

// Applies what the host changed: speed, weighting and ratio, PTT lead, the tail after a text
// (three dots and the tail setting, as the chip keeps PTT after a message), side-tone and the
// echo bits of the mode register; the rest has no effect here.
void BoxKeyer::Settings(const BoxSettings& s) {
  const BoxSettings& was = applied_;
  if (s.Wpm != was.Wpm) {
    immediateWpm_ = s.Wpm;
    if (s.Wpm != 0) {
      const int16_t divisor = WpmToSpeedDivisor(s.Wpm);
      state_.SpeedDivisor = divisor;
      record_.BoxDivisor = divisor;
      record_.SeenDivisor = divisor;
    }
  }
  if (s.Weight != was.Weight || s.Ratio != was.Ratio) {
    const BoxElementUnits units =
        BoxElements(s, start_.DotUnits, start_.DashUnits, start_.GapUnits);
    state_.DashUnits = units.DashUnits;
    state_.GapUnits = units.GapUnits;
  }
  // The host's lead once it has set one, none too; until then the keyer's own.
  if (s.LeadIn != was.LeadIn || s.LeadSet != was.LeadSet) {
    state_.PttDelayTicks = MillisecondsToTicks(static_cast<uint16_t>(s.LeadIn * 10));
  }
  if (s.Tail != was.Tail) {
    sequencer_.SetTextTail(
        true, static_cast<uint32_t>(MillisecondsToTicks(static_cast<uint16_t>(s.Tail * 10))));
  }
  if (s.Sidetone != was.Sidetone && BoxSidetoneHz(s.Sidetone) != 0) {
    state_.ToneHz = static_cast<uint16_t>(BoxSidetoneHz(s.Sidetone));
  }
  serialEcho_ = (s.ModeRegister & BoxModeSerialEcho) != 0;
  record_.PaddleEcho = (s.ModeRegister & BoxModePaddleEcho) != 0 ? 1 : 0;
  applied_ = s;
}
