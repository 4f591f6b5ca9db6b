// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/line/modem_line.h"
#include "platform/pc/interrupt_lock.h"
#include "platform/pc/output_ports.h"
#include "platform/pc/pic_8259.h"
#include "platform/pc/speaker_timer.h"
#include "platform/pc/timeline.h"
#include "platform/pc/uart_8250.h"
#include "platform/port_io.h"

class MachineOutput;

// What the port bus asks of the clock that runs it.
class BusClock {
 public:
  // Machine time of a port access from outside the clock's events.
  virtual int64_t OutsideNow() = 0;
  // A thread from outside the clock has taken the interrupt lock: the machine is brought to now
  // before it touches anything.
  virtual void OutsideLocked() = 0;
  // ... and let it go again.
  virtual void OutsideUnlocked() = 0;
  // A line's inputs may have changed.
  virtual void InputsChanged() = 0;
  // When an edge of the event at machine time `time` is due on CLOCK_MONOTONIC.
  virtual int64_t EdgeDueNs(int64_t time) = 0;

 protected:
  ~BusClock() = default;
};

// The emulated PC's devices behind its interrupt lock: the port bus (20h-21h the PIC,
// 42h/43h/61h the speaker timer, 3F8h-3FFh COM1, 2F8h-2FFh COM2; other ports read FFh), the
// interrupt vectors, the ports to the world, and the memory the handlers change. A clock runs
// its events; the bus saves and restores all of its state, so that a clock can run handlers
// ahead of time and take them back.
class PortBus final : public PortIo {
 public:
  PortBus();
  ~PortBus();
  PortBus(const PortBus&) = delete;
  PortBus& operator=(const PortBus&) = delete;

  void SetClock(BusClock* clock) { clock_ = clock; }

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  void DisableInterrupts() override { lock(); }
  void EnableInterrupts() override { unlock(); }

  // BasicLockable: the interrupt lock as threads from outside the clock take it: the machine is
  // first brought up to its present, and what the hold changed goes out as it ends. A hold
  // inside a hold (a handler's CLI or port access) only counts; an STI without a hold is ignored.
  void lock() {
    if (lock_.HeldByCaller()) {
      lock_.Nest();
      return;
    }
    LockFromOutside();
  }
  void unlock() {
    if (!lock_.HeldByCaller()) {
      return;
    }
    if (lock_.Depth() > 1) {
      lock_.Unnest();
      return;
    }
    UnlockOutermost();
  }
  // The clock's own hold, and a look that leaves the machine as it is (its counters): it
  // neither catches up nor ends a plan, and a handler's unmatched STI inside it is ignored.
  void LockForClock();
  void UnlockForClock();

  void SetVector(uint8_t vector, std::function<void()> handler);
  void ConnectLine(int com, ModemLine& line);
  void DisconnectLines();
  void ConnectSideTone(SideTone& tone);
  void ConnectOutput(MachineOutput& output);
  void AddHandlerState(void* bytes, size_t size);
  void Emit(uint64_t token);
  uint64_t CharacterTimes(int com);
  // Nanoseconds of the timeline: inside an event, the event's time.
  int64_t Now();

  // For the clocks, with the lock held.
  std::optional<int64_t> NextEvent() const;
  bool InterruptPending();
  // The transmitter event due at `time`, or the interrupts already pending at `time`, with the
  // handlers they run. Outside a plan, what they change goes out at their end.
  void RunEvent(int64_t time);
  void RunInterrupts(int64_t time);
  // The one loop that steps the machine, for every schedule: the interrupts pending at `start`
  // (unless Pending::Leave), then each event in order up to `until`. `before(time)` comes
  // before each event; `after(time)` after each step, and true there ends the loop. The time of
  // the step that ended it; empty when the events up to `until` have all run.
  enum class Pending { Run, Leave };
  template <typename Before, typename After>
  std::optional<int64_t> Step(int64_t start, int64_t until, Pending pending, Before before,
                              After after);
  void SetPlanning(bool planning) { planning_ = planning; }
  OutputPorts& Ports() { return ports_; }
  // What the ports hold goes out as of the event at `time`.
  void DeliverPorts(int64_t time);
  // The devices and the handlers' memory kept aside in one of SavedStates slots, and put back.
  static constexpr size_t SavedStates = 33;
  void Save(size_t slot = 0);
  void Restore(size_t slot = 0);
  // A stall: every character under way, and all that follows it, moves `ns` later.
  void Delay(int64_t ns);
  // The COM ports whose transmitters are running (bit 0 COM1, bit 1 COM2).
  int RunningComs() const;
  int64_t CharacterNs(int com) const;
  uint64_t EventsRun() const { return events_; }
  int64_t TimelineOrigin() const { return devices_.Time.Origin; }

 private:
  struct Devices {
    Timeline Time;
    Uart8250 Com1{Time};
    Uart8250 Com2{Time};
    Pic8259 Pic;
    SpeakerTimer Speaker{Time};
  };

  class Watch;
  void LockFromOutside();
  void UnlockOutermost();
  // A handler's access, or one inside a hold the caller has taken, is covered by that hold;
  // only an access from a thread that holds nothing takes the lock for itself.
  std::unique_lock<PortBus> HoldForAccess() {
    std::unique_lock guard(*this, std::defer_lock);
    if (!lock_.HeldByCaller()) {
      guard.lock();
    }
    return guard;
  }
  Uart8250* UartAt(uint16_t port);
  Uart8250* UartOf(int com);
  const Uart8250* UartOf(int com) const;
  void SetAccessTime();
  void SyncRequests();
  void DeliverInterrupts();
  void EndOfEvent();

  BusClock* clock_ = nullptr;
  std::shared_ptr<Watch> watch_;
  InterruptLock lock_;
  std::atomic<int> contenders_ = 0;
  Devices devices_;
  std::array<Devices, SavedStates> saved_;
  std::function<void()> vectors_[pic8259::IrqLines];
  OutputPorts ports_;
  std::vector<std::span<std::byte>> handlerState_;
  size_t handlerBytes_ = 0;
  std::vector<std::byte> savedHandlerState_;  // SavedStates times handlerBytes_

  bool asClock_ = false;
  bool inEvent_ = false;
  bool inHandler_ = false;
  bool planning_ = false;
  uint64_t events_ = 0;

 public:
  // Threads waiting for the lock: a clock that plans lets them in.
  int Contenders() const { return contenders_.load(std::memory_order_relaxed); }
};

template <typename Before, typename After>
std::optional<int64_t> PortBus::Step(int64_t start, int64_t until, Pending pending, Before before,
                                     After after) {
  if (pending == Pending::Run && InterruptPending()) {
    // Raised by an access from outside: taken as soon as the clock looks.
    RunInterrupts(start);
    if (after(start)) {
      return start;
    }
  }
  while (true) {
    const std::optional<int64_t> next = NextEvent();
    if (!next || *next > until) {
      return std::nullopt;
    }
    before(*next);
    RunEvent(*next);
    if (after(*next)) {
      return *next;
    }
  }
}
