// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The UART's modem lines as the outside world sees them. Outputs use the MCR's bit positions,
// inputs the MSR's, so the UART model passes its registers straight through.
constexpr uint8_t LineDtr = 0x01;  // MCR bit 0: the key
constexpr uint8_t LineRts = 0x02;  // MCR bit 1: PTT
constexpr uint8_t LineCts = 0x10;  // MSR bit 4
constexpr uint8_t LineDsr = 0x20;  // MSR bit 5: the dot contact
constexpr uint8_t LineRi = 0x40;   // MSR bit 6
constexpr uint8_t LineDcd = 0x80;  // MSR bit 7: the dash contact
constexpr uint8_t LineOutputs = LineDtr | LineRts;
constexpr uint8_t LineInputs = LineCts | LineDsr | LineRi | LineDcd;

// Inputs of a line nobody drives: CTS, DSR and DCD asserted, RI not, so that open paddle
// contacts read as open (a contact is closed when its status bit reads 0).
constexpr uint8_t LineInputsIdle = LineCts | LineDsr | LineDcd;

// Where on the machine's timeline a change happened: the characters the transmitter has sent
// (the ticks run; they stand still while the timebase is off or the machine stalls), and
// nanoseconds since the first activation (running on through both).
struct LineStamp {
  uint64_t Tick = 0;
  int64_t TimelineNs = 0;
};

// Told by a line whenever its inputs may have changed, from the line's own thread. It must not
// block: the machine only notes it and catches up on its clock's thread. Line and machine share
// it, so that either may go first.
class LineWatch {
 public:
  virtual ~LineWatch() = default;
  virtual void InputsChanged() = 0;
};

// One change of DTR and RTS as the machine posts it: the outputs from then on, where it falls on
// the machine's timeline, and when it is due on CLOCK_MONOTONIC. DueNow (a change a command makes,
// or any change on a virtual clock) is due as it is posted.
struct LineEdge {
  static constexpr int64_t DueNow = 0;
  uint8_t Outputs = 0;  // LineDtr, LineRts
  LineStamp At;
  int64_t DueNs = DueNow;
};

// Told by a line when each edge went to its device or its clients, on the thread that put it
// there; `reachedNs` (CLOCK_MONOTONIC) is when that thread began the device call or the sends.
// For tests and benches: a line without one spends nothing on it.
class EdgeObserver {
 public:
  virtual ~EdgeObserver() = default;
  virtual void Reached(const LineEdge& edge, int64_t reachedNs) = 0;
};

// A backend of a serial port's modem lines: a queue of timed edges that the line applies at their
// times, and the inputs. The machine posts and cancels with its interrupt lock held, often on
// the clock's thread: neither may block.
class ModemLine {
 public:
  virtual ~ModemLine() = default;

  // Queues an edge, after every edge posted before it. The line puts it out at its due time,
  // never before, and only what changes; an edge whose time has passed goes out at once.
  virtual void Post(const LineEdge& edge) = 0;

  // Takes back every queued edge due after `afterNs` (DueNow edges are never taken back). False
  // when one of them has gone out already: the machine then keeps it as done.
  virtual bool CancelAfter(int64_t afterNs) {
    (void)afterNs;
    return true;
  }

  // Whether every edge whose time has come has reached the device. The machine posts no edge
  // ahead of its time while the last has not, and commits no later state: a device that lags
  // delays the keying, as a stall does, instead of receiving a burst.
  virtual bool Applied() { return true; }

  // The latest known CTS, DSR, RI and DCD (LineCts ... LineDcd), read without waiting and
  // without side effects; `at` is when the machine asks.
  virtual uint8_t Inputs(LineStamp at) = 0;

  // The UART has seen the inputs change to `inputs` at `at` (a trace records it there).
  virtual void InputsSeen(uint8_t inputs, LineStamp at) {
    (void)inputs;
    (void)at;
  }

  // From now on `watch` (empty: nobody) is told of input changes. A line that never tells is
  // read at each plan of the run-ahead clock, at least once a second.
  virtual void WatchInputs(std::shared_ptr<LineWatch> watch) { (void)watch; }

  // From now on `observer` (null: nobody) is told when each edge reached the device; set before
  // the first edge is posted. Tests and benches only.
  virtual void ObserveEdges(EdgeObserver* observer) { (void)observer; }
};

// Where a line keeps its watch: set from the machine's side, told from the line's thread. No
// lock: the watch is swapped and read whole.
class LineWatchSlot {
 public:
  void Set(std::shared_ptr<LineWatch> watch) { watch_.store(std::move(watch)); }
  void Tell() {
    if (std::shared_ptr<LineWatch> watch = watch_.load()) {
      watch->InputsChanged();
    }
  }

 private:
  std::atomic<std::shared_ptr<LineWatch>> watch_;
};

// The modem lines of COM1 or COM2 (com = 1 or 2). $TORBA_COM1 / $TORBA_COM2 name a tty whose
// DTR/RTS/CTS/DSR/RI/DCD are the lines; a device that cannot be used is said in one line on
// standard error, with what to do about it, and gives no line. Without the setting the port is a
// virtual line that other processes attach to through "<RuntimeFolder()>/com<N>.line".
// $TORBA_TRACE=FILE tees the lines into a VCD file. When a device goes away while it is open
// (unplugged), `deviceGone` is told once, on an I/O thread, what has gone ("/dev/ttyUSB0 has
// gone (TIOCMGET: Input/output error)"); it must not block.
std::unique_ptr<ModemLine> OpenComLine(
    int com, std::function<void(const std::string& what)> deviceGone = {});
