// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The network front on the tick path: a queue of texts in front of the engine, taken up piece by
// piece in the ticks themselves, so that a text sent in pieces keys tick for tick like the text
// sent whole, and every reply leaves in the tick its text's last mark ends.
//
// The first character of a transmission goes to the engine as a send-text command would hand it
// over (InputText, LoadPending, the PTT lead); every later character is encoded onto the end of
// ElementList just before the engine needs it, so the engine never sees the end of its list
// while more is queued: no PTT lead between pieces and the normal character and word pauses.
//
// The queue's items live in a ring that only the network thread writes (under the interrupt
// lock); the tick only reads it and moves a cursor in NetKeyingState, which the machine keeps
// with the keyer's record.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "keyer/engine/keyer_state.h"
#include "keyer/shell/command_interface.h"
#include "keyer/shell/net_items.h"
#include "keyer/shell/net_request.h"

class Machine;

constexpr size_t NetQueueCapacity = 65536;  // item bytes queued and not yet taken up
constexpr int NetEventCapacity = 32;        // changes and replies taken up and not yet reached

// Tokens the tick emits: a reply's number, or this bit with a bound: every reply numbered below
// it that has not left is answered "break".
constexpr uint64_t NetBreakToken = uint64_t{1} << 63;

// What the tick path changes. A plain record, touched only under the interrupt lock.
struct NetKeyingState {
  enum : uint8_t { Idle, Lead, Sending, Tune };
  struct Event {
    uint64_t Position;  // fires once this many codes of the transmission have been played
    uint32_t Reply;
    uint8_t Item;  // NetSpeedUp, NetSpeedDown, NetSetWpm or a reply
    uint8_t Wpm;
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
  KeyerText<80> Chunk{};  // what the transmission's lead hands to the loader
};

enum class NetQueue { Kept, Flushed };

class NetKeyer {
 public:
  // Takes the keyer's settings as they are now as the start values of ESC 0.
  NetKeyer(KeyerState& state, KeyerDevices& devices, Machine& machine);
  NetKeyer(const NetKeyer&) = delete;
  NetKeyer& operator=(const NetKeyer&) = delete;

  // The record to register with the machine (AddHandlerState).
  NetKeyingState& Record() { return record_; }
  const NetKeyingState& Record() const { return record_; }

  // The keyer's hardware interrupt: the engine's tick with the queue served around it.
  void Tick();

  // The rest runs under the interrupt lock.

  // Queues a request's items whole, or nothing when they do not fit (false).
  bool Queue(std::string_view items);
  uint32_t NewReplyId() { return nextReply_++; }
  size_t Free() const { return NetQueueCapacity - Unsent(); }
  size_t Unsent() const { return static_cast<size_t>(tail_ - record_.Head); }

  // A request that changes a setting or the keying (not a text, a reply or the exit). Flushed
  // when it emptied the queue: replies still waiting will not come.
  NetQueue Apply(const NetRequest& request);

  void SetSpeed(int wpm);  // at its point in the queue, or at once when nothing is queued
  void SetTone(int hz);
  void SetVolume(int volume);
  void SetWeight(int weight);
  void SetPttLead(int milliseconds);
  void SetPtt(bool on);
  void Tune(int seconds);
  void Abort();  // ESC 4: the queue flushed, all keying stopped, PTT off
  void Reset();  // ESC 0
  void EnterWordMode();
  bool WordMode() const { return wordMode_; }

  // After a command of the software interrupt: a send-text or PTT command takes the keyer over
  // from a transmission of the queue, which then ends with its queue flushed.
  void CommandRan(uint8_t command);

 private:
  struct BeforeTick {
    uint16_t ElementIndex;
    uint16_t Count;
    uint8_t ManualTx;
  };
  uint8_t At(uint64_t position) const { return items_[position % NetQueueCapacity]; }
  uint32_t ReplyAt(uint64_t position) const;
  static int ItemSize(uint8_t item);
  bool EngineIdle() const;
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
  void RunTune();
  void Flush();
  void Abandon();
  void UpdateMonitor();

  KeyerState& state_;
  KeyerDevices& devices_;
  Machine& machine_;
  NetKeyingState record_;
  uint8_t items_[NetQueueCapacity] = {};
  uint64_t tail_ = 0;
  uint32_t nextReply_ = 0;
  bool wordMode_ = false;
  int tone_, volume_ = 100;
  struct {
    int16_t SpeedDivisor, PttDelayTicks;
    uint16_t ToneHz;
    uint8_t DashUnits, GapUnits, CharGapUnits, MonitorOn;
  } start_;
};

// The command handler of the software interrupt with the front told of the commands that can
// take the keyer over (send text, PTT), inside the same hold of the tick.
void CommandHandlerBesideNet(Registers& regs, InterruptCall& call, KeyerState& state,
                             KeyerDevices& devices, const VectorTarget& oldSoftIntVector,
                             NetKeyer& keyer);
