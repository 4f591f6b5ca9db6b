// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keyer box behind its protocol: the box's buffer is the fronts' queue (net_sequencer.h),
// so a text from the box keys with the keyer's timing exactly as the network front's texts do,
// and each character's echo is a reply of the queue that leaves as its keying begins. The
// buffered commands are the queue's items for them (PTT, key down, wait, merged letters, speed).
// The ticks emit the status byte when it changes, the speed pot byte when another than the box
// has changed the keyer's speed, and the paddle's key edges for the paddle echo.
//
// Who wins on one keyer: the box and the network front share one queue, so their texts key in
// turn, in the order they come; the utility's send-text and PTT commands take the keyer over
// from either (the network front's rule), and so does the paddle; either's clear or abort stops
// all keying. A take-over empties the box's buffer too, as the paddle's break-in empties a
// chip's.

#include <cstdint>
#include <string>
#include <string_view>

#include "keyer/engine/keyer_state.h"
#include "keyer/shell/box_protocol.h"
#include "keyer/shell/command_interface.h"
#include "keyer/shell/net_sequencer.h"
#include "platform/line/extra_contacts_line.h"

class Machine;

constexpr int BoxBufferSlots = 128;  // items in the buffer, as the chip holds characters
constexpr int BoxXoffSlots = BoxBufferSlots * 2 / 3;  // more than this: XOFF
constexpr int BoxKeyImmediateSeconds = 99;  // key immediate stops after this, as a watchdog

// Tokens the ticks emit for the box. A character's echo is a reply of the front's queue with
// this bit; the rest carry the bit above the front's break token.
constexpr uint32_t BoxEchoReply = uint32_t{1} << 31;
constexpr uint64_t BoxToken = uint64_t{1} << 62;
enum BoxTokenKind : uint8_t {
  BoxTokenStatus = 1,   // the status byte in the low byte
  BoxTokenPot = 2,      // the speed pot byte in the low byte
  BoxTokenKeyDown = 3,  // the paddle's key went down at the tick in bits 8..47
  BoxTokenKeyUp = 4,
};
constexpr uint64_t BoxTokenOf(BoxTokenKind kind, uint64_t value) {
  return BoxToken | (uint64_t{kind} << 48) | (value & 0xFFFFFFFFFFFFu);
}
constexpr BoxTokenKind BoxTokenKindOf(uint64_t token) {
  return static_cast<BoxTokenKind>((token >> 48) & 0xFF);
}
constexpr uint64_t BoxTokenValue(uint64_t token) {
  return token & 0xFFFFFFFFFFFFu;
}

// What the tick path changes. A plain record, touched only under the interrupt lock.
struct BoxKeyingState {
  // Where each item of the box's buffer lies in the front's queue (from, to), oldest first;
  // an item whose end the front has taken up has left the buffer.
  uint64_t SlotFrom[BoxBufferSlots] = {};
  uint64_t SlotTo[BoxBufferSlots] = {};
  uint32_t SlotHead = 0;
  uint32_t SlotTail = 0;
  uint8_t HostOpen = 0;
  uint8_t PaddleEcho = 0;
  uint8_t KeyImmediate = 0;
  uint8_t Status = 0;       // the status bits last sent
  uint8_t BrokenIn = 0;     // the paddle was keying at the last tick
  uint8_t PaddleKey = 0;    // the key line as the paddle left it at the last tick
  int16_t BoxDivisor = 0;   // the speed the box set last, as a SpeedDivisor
  int16_t SeenDivisor = 0;  // the speed the ticks saw when the box was last idle
  uint64_t Ticks = 0;
};

class BoxKeyer final : public BoxKeying {
 public:
  // `paddle` (null: none) is the keyer's line wrapped so that the host's software paddle closes
  // its contacts; the engine then reads them as it reads the paddle's.
  BoxKeyer(KeyerState& state, KeyerDevices& devices, Machine& machine, NetSequencer& sequencer,
           ExtraContactsLine* paddle = nullptr);
  BoxKeyer(const BoxKeyer&) = delete;
  BoxKeyer& operator=(const BoxKeyer&) = delete;

  // The record to register with the machine (AddHandlerState).
  BoxKeyingState& Record() { return record_; }
  const BoxKeyingState& Record() const { return record_; }

  // The keyer's hardware interrupt: the front's tick, then what the box reports of it.
  void Tick();

  // BoxKeying, called under the interrupt lock.
  void HostOpen(bool open) override;
  void Settings(const BoxSettings& settings) override;
  bool Buffer(std::string_view items) override;
  void Backspace() override;
  void Clear() override;
  void Pause(bool paused) override;
  void KeyImmediate(bool down) override;
  void SoftwarePaddle(uint8_t contacts) override;
  uint8_t Status() const override;
  int KeyerWpm() const override;

  // Items of the box's buffer not yet taken up by the front.
  int Used() const { return static_cast<int>(record_.SlotTail - record_.SlotHead); }

 private:
  void DropTakenSlots();
  bool FrontDrained() const;
  bool BrokenIn() const;
  std::string QueueItems(std::string_view items);
  void Report();
  void EchoPaddle();

  KeyerState& state_;
  KeyerDevices& devices_;
  Machine& machine_;
  NetSequencer& sequencer_;
  ExtraContactsLine* paddle_;
  BoxKeyingState record_;
  // The thread's own: the host's settings as last applied, the keyer's as the host found them,
  // and whether characters are echoed.
  BoxSettings applied_;
  bool serialEcho_ = false;
  uint8_t immediateWpm_ = 0;  // the speed the host set at once (0: the keyer's own)
  int16_t openDivisor_ = 0;
  struct {
    int16_t PttDelayTicks, VoxDelayTicks;
    uint16_t ToneHz;
    uint8_t DotUnits, DashUnits, GapUnits, CharGapUnits;
  } start_{};
};
