// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/port_io.h"

class ModemLine;
class SideTone;

// What leaves the machine besides the modem lines and the speaker: a message of an interrupt
// handler to a client (a reply to a network request). Deliver is called with the interrupt lock
// held, at the time of the event that emitted it, never before; it must not block.
class MachineOutput {
 public:
  virtual ~MachineOutput() = default;
  virtual void Deliver(uint64_t token, std::chrono::nanoseconds time) = 0;
};

// One emulated PC: the port bus with an 8250 UART on COM1 (3F8h, IRQ4) and COM2 (2F8h, IRQ3),
// the master 8259 (20h/21h) and the speaker timer (42h/43h/61h), and the clock that raises
// their interrupts.
//
// Machine time is in nanoseconds: CLOCK_MONOTONIC for the real-time clocks, counted from 0 for
// the virtual ones. Hardware interrupt handlers run holding the interrupt lock, one at a time, on
// the clock's thread (real time), in RunFor (virtual), or in a thread that takes the lock and
// first brings the machine up to its present (run-ahead).
//
// The run-ahead clocks run the handlers ahead of the present and take them back when something
// from outside comes first, so a handler may change only the devices and the memory registered
// with AddHandlerState, and reach the world only through the lines, the speaker and Emit. The
// every-tick clocks run each handler once, at its time: they are the reference the run-ahead
// clocks match tick for tick, and a handler there may record what it likes.
class Machine {
 public:
  // Where the machine's present comes from: CLOCK_MONOTONIC, kept by a clock thread (the
  // keyer's), or a count of nanoseconds from 0 that RunFor moves on (the tests').
  enum class TimeSource { Real, Virtual };
  // How the clock steps the machine through its events: ahead of the present up to the next
  // thing the world sees (the keyer's), or each event at its own time (the reference that the
  // run-ahead stepping matches tick for tick).
  enum class Stepping { RunAhead, EveryTick };
  enum class Priority { RealTimeWhenAllowed, Normal };

  struct ClockStatistics {
    uint64_t Events = 0;            // device events run (transmitter-empty and the like)
    uint64_t MissedDeadlines = 0;   // events run a whole character time or more after their time
    uint64_t Wakeups = 0;           // times the clock looked at the machine
    uint64_t Plans = 0;             // runs ahead of the present
    uint64_t Commits = 0;           // plans that became the machine's state at their time
    uint64_t CatchUps = 0;          // outside events that brought the machine to the present
    uint64_t Stalls = 0;            // times the timeline moved on instead of hurrying
    int64_t StalledNs = 0;          // by how much in all
    int64_t TimelineOrigin = 0;     // machine time of the first activation, where stamps count from
    bool RealTimePriority = false;  // SCHED_FIFO was granted
    bool MemoryLocked = false;      // mlockall succeeded
  };

  explicit Machine(TimeSource time, Stepping stepping = Stepping::RunAhead);
  ~Machine();  // stops the clock
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The port bus; usable from any thread. DisableInterrupts/EnableInterrupts take and release
  // the machine's interrupt lock (priority-inheriting, nesting); while a thread holds it no
  // interrupt is delivered and no other thread reaches a port.
  PortIo& Io();

  // The handler of hardware interrupt vector 08h..0Fh (IRQ 0..7); an empty function removes it.
  void SetInterruptVector(uint8_t vector, std::function<void()> handler);

  // The modem lines of COM1 (com = 1) or COM2 (2), and where the speaker sounds. The objects
  // must outlive the machine or be replaced first. Unconnected lines read LineInputsIdle.
  void ConnectLine(int com, ModemLine& line);
  void ConnectSideTone(SideTone& tone);
  void ConnectOutput(MachineOutput& output);

  // Memory that interrupt handlers change besides the devices (the keyer's record, the state of
  // a queue served from the tick). The clock saves and restores it with the devices' state when
  // it runs the handlers ahead of wall time, so it must be trivially copyable, live as long as
  // the machine, and be touched only under the interrupt lock.
  void AddHandlerState(void* bytes, size_t size);

  // Called by an interrupt handler: hands `token` to the connected output at the time of the
  // event being served. An emitted token is a change the world can see, like a line change.
  void Emit(uint64_t token);

  // Real-time clocks: start and stop their thread. Start asks for SCHED_FIFO and locked memory
  // unless told Priority::Normal, and runs without them when the system refuses. Start it
  // before activating the timebase. Connect the line and the side-tone first: what a tick
  // touches must exist when memory is locked. Interrupts raised by another thread's port writes
  // are delivered by the clock after that thread lets the lock go, never while it holds it.
  void Start(Priority priority = Priority::RealTimeWhenAllowed);
  void Stop();

  // Virtual clocks: runs every event due up to Now() + span, then leaves the clock there.
  void RunFor(std::chrono::nanoseconds span);
  // Virtual clocks: time passes without the clock running, as when the process is stopped.
  void SkipFor(std::chrono::nanoseconds span);

  // The machine's time; inside an interrupt handler, the time of the event that raised it.
  std::chrono::nanoseconds Now() const;

  // Character times completed by a COM port's transmitter since it first started.
  uint64_t CharacterTimes(int com) const;

  ClockStatistics Statistics() const;

  class Core;

 private:
  std::unique_ptr<Core> core_;
};

// Start locks the memory the process has mapped (mlockall) so that no tick waits for a page.
// Locked memory is resident memory, and by default every thread's 8 MiB stack would be faulted
// in with it, and every thread's 64 MiB malloc arena counted against the locked-memory limit.
// Called first in main, before any thread exists, this gives every later thread a small stack
// and the whole process one malloc arena, so that what is locked is the few megabytes the
// program uses.
void PrepareMemoryLocking();
