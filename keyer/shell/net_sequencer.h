// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The front's sequencer on the tick path: a queue of items in front of the engine, taken up piece
// by piece in the ticks themselves, so that a text sent in pieces keys tick for tick like the text
// sent whole, and every reply leaves in the tick its text's last mark ends. Any protocol front
// can feed it: it queues the items of texts, speeds and replies (net_items.h) and the ticks serve
// them.
//
// The first character of a transmission goes to the engine as the send-text command hands a text
// over (InputText, StartTextLead), once the front has counted the PTT lead and the first element
// can start on the speed count, so that it is keyed whole; every later character is encoded onto
// the end of ElementList just before the engine needs it, so the engine never sees the end of its
// list while more is queued: no PTT lead between pieces and the normal character and word pauses.
//
// The states (NetKeyingState::Mode) and what moves between them:
//
//                 a character at the head        the lead is over and
//          +-------------------------------> Lead ---------------------> Sending
//          |   (PTT on, the front counts the   |    the text is loaded      |
//          |    lead, then waits for the       |                            |
//          |    speed count)                   |                            |
//          |                 the paddle closes | (ESC 4, a takeover)        | the list ends with
//        Idle <--------------------------------+                            | nothing queued, the
//        ^  ^ <-------------------------------------------------------------+ paddle breaks in,
//        |  |                                                                 ESC 4, a takeover
//        |  +---------------- Tune <---- ESC c, from any state (the queue flushed)
//        |   its seconds are over, the paddle, ESC 4
//
// Changes and replies at the head take effect in Idle at once; in Sending they wait in Events
// for the keying to reach their point: a reply and a speed the end of the mark before them, a
// reply after a text without a mark the place it stands. A wait holds the queue for its time: in
// Sending the list goes on with element gaps, so PTT stays on. A key-down (the box's key
// buffered) goes to Tune once the text before it has been keyed, without flushing the queue;
// while paused the queue gives nothing more.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "keyer/engine/keyer_state.h"
#include "keyer/shell/command_interface.h"
#include "keyer/shell/net_item_ring.h"
#include "keyer/shell/net_items.h"

class Machine;

constexpr int NetEventCapacity = 32;  // changes and replies taken up and not yet reached

// Tokens the tick emits: a reply's number, or this bit with a bound: every reply numbered below
// it that has not left is answered "break".
constexpr uint64_t NetBreakToken = uint64_t{1} << 63;

// What the tick path changes. A plain record, touched only under the interrupt lock, which the
// machine keeps with the keyer's record.
struct NetKeyingState {
  enum : uint8_t { Idle, Lead, Sending, Tune };
  struct Event {
    uint64_t Position;  // fires once this many codes of the transmission have been played
    uint32_t Reply;
    uint8_t Item;      // NetSpeedUp, NetSpeedDown, NetSetWpm or a reply
    uint8_t Argument;  // the byte after the item: wpm, on or off, seconds
  };
  uint64_t Head = 0;      // queue position of the next item to take up
  uint64_t Base = 0;      // codes of this transmission before ElementList[1]
  uint64_t LastMark = 0;  // number of the last dot or dash appended, counted from 1
  Event Events[NetEventCapacity] = {};
  uint8_t EventCount = 0;
  uint8_t Mode = Idle;
  uint8_t PttHeld = 0;
  uint8_t Wpm = 0;           // the speed the front set last
  int16_t DivisorOfWpm = 0;  // the SpeedDivisor it set for it
  uint32_t TuneTicks = 0;    // ticks of key down left
  uint8_t BreakPending = 0;  // a transmission was taken over: emit the break token
  uint32_t BreakBound = 0;
  KeyerText<80> Chunk{};            // what the transmission's lead hands to the loader
  uint32_t LeadTicks = 0;           // ticks of the lead counted
  uint32_t LeadFloor = 0;           // ticks the lead lasts at least besides the keyer's lead
  uint16_t SinceTune = UINT16_MAX;  // idle ticks since a tune ended, up to the limit
  uint32_t WaitTicks = 0;           // ticks of a wait left: nothing more is taken up
  uint8_t WaitTaken = 0;            // a wait is taken up and its point not yet reached
  uint8_t MergeNext = 0;            // the second letter of a merged sign the lead's text begins
  uint8_t Paused = 0;
  uint32_t SinceMark = 0;  // ticks since the transmission's last mark ended
};

class NetSequencer {
 public:
  NetSequencer(KeyerState& state, KeyerDevices& devices, Machine& machine);
  NetSequencer(const NetSequencer&) = delete;
  NetSequencer& operator=(const NetSequencer&) = delete;

  // The record to register with the machine (AddHandlerState).
  NetKeyingState& Record() { return record_; }
  const NetKeyingState& Record() const { return record_; }

  // The keyer's hardware interrupt: the engine's tick with the queue served around it.
  void Tick();

  // The rest runs under the interrupt lock.

  // Queues items whole (texts, speeds, replies), or nothing when they do not fit (false).
  bool Queue(std::string_view items);
  // Takes back the items queued from `position` on, when the ticks have taken up none of them.
  bool Unqueue(uint64_t position) { return ring_.Truncate(position, record_.Head); }
  uint32_t NewReplyId() { return nextReply_++; }
  uint32_t NextReplyId() const { return nextReply_; }
  size_t Free() const { return ring_.Free(record_.Head); }
  size_t Unsent() const { return ring_.Unsent(record_.Head); }

  // At its point in the queue, or at once when nothing is queued; refused as a text is when the
  // queue is full (false).
  bool SetSpeed(int wpm);
  // The speed set by other means than the queue (a reset): later steps start from it.
  void RestoreSpeed(int16_t divisor);
  void SetPtt(bool on);
  // The lead the network asked for, in ticks: the front's own texts get the longer of it and the
  // keyer's PttDelayTicks; the keyer's lead stays as it is for the utility's texts and the paddle.
  void SetNetworkLead(int16_t ticks) { networkLead_ = ticks; }
  void Tune(int seconds);
  void Abort();             // the queue flushed, all keying stopped, PTT off
  void Pause(bool paused);  // no more items taken up while paused
  // A tail after a text's last mark, as a keyer chip keeps PTT for its messages: three dots
  // and `extraTicks` more. Off, PTT drops when the text's last pause ends.
  void SetTextTail(bool on, uint32_t extraTicks) {
    tailOn_ = on;
    tailExtra_ = extraTicks;
  }

  // After a command of the software interrupt: a send-text or PTT command takes the keyer over
  // from a transmission of the queue, which then ends with its queue flushed.
  void CommandRan(uint8_t command);

 private:
  struct BeforeTick {
    uint16_t ElementIndex;
    uint16_t Count;
    uint8_t ManualTx;
  };
  uint8_t At(uint64_t position) const { return ring_.At(position); }
  bool EngineIdle() const;
  bool RunLead();
  void AdvanceIdle(bool mayEmit);
  void StartText(uint64_t first, uint64_t character);
  void TopUp();
  bool Room(int codes);
  void Append(const uint16_t* codes, int count);
  bool TakeEvent(uint64_t position);
  void FireEvents(uint64_t played);
  void Fire(const NetKeyingState::Event& event);
  void ApplyWpm(int wpm);
  void StepSpeed(int direction);
  bool RunTune();
  void KeyDown(int seconds);
  bool KeyDownDue() const;
  void RunWait();
  void Pad();
  bool InTail() const;
  void Flush();
  void Abandon();

  KeyerState& state_;
  KeyerDevices& devices_;
  Machine& machine_;
  NetKeyingState record_;
  NetItemRing ring_;
  uint32_t nextReply_ = 0;
  bool tailOn_ = false;
  uint32_t tailExtra_ = 0;
  int16_t networkLead_ = 0;
};
