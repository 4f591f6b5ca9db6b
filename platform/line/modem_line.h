// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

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

// A backend of a serial port's modem lines. The calls come from the machine with its interrupt
// lock held, often on the tick thread: they must not block or make device calls.
class ModemLine {
 public:
  virtual ~ModemLine() = default;

  // DTR and RTS (LineDtr, LineRts) as they are from `at` on; called only when they change, at
  // the change's time or just after it, never before.
  virtual void SetOutputs(uint8_t outputs, LineStamp at) = 0;

  // The latest known CTS, DSR, RI and DCD (LineCts ... LineDcd), read without waiting and
  // without side effects; `at` is when the machine asks.
  virtual uint8_t Inputs(LineStamp at) = 0;

  // A change handed over before its time, for a line whose device calls take time: the line
  // puts it on the device at `dueNs` (CLOCK_MONOTONIC), not before, unless WithdrawAhead comes
  // first. The machine still calls SetOutputs with it at its time. False: this line takes
  // changes at their time only.
  virtual bool SetOutputsAhead(uint8_t outputs, LineStamp at, int64_t dueNs) {
    (void)outputs;
    (void)at;
    (void)dueNs;
    return false;
  }
  // Takes back the change handed ahead; false when it has gone to the device already.
  virtual bool WithdrawAhead() { return true; }
  // SetOutputs from a thread that calls PutOut once it has let go of the machine: the line may
  // leave the change's device calls to that PutOut, not waking a thread of its own for them.
  virtual void SetOutputsForPutOut(uint8_t outputs, LineStamp at) { SetOutputs(outputs, at); }
  // Called outside the machine's hold by the thread whose hold made a change: a line may make
  // its device calls for it there and then, where that is quicker than waking its own thread.
  virtual void PutOut() {}

  // Whether the last change given has reached the device. The run-ahead clock hands a line no
  // change before it has taken the last one: a device that lags delays the keying, as a stall
  // does, instead of receiving a burst.
  virtual bool Applied() { return true; }

  // The UART has seen the inputs change to `inputs` at `at` (a trace records it there).
  virtual void InputsSeen(uint8_t inputs, LineStamp at) {
    (void)inputs;
    (void)at;
  }

  // From now on `watch` (empty: nobody) is told of input changes. A line that never tells is
  // read at each plan of the run-ahead clock, at least once a second.
  virtual void WatchInputs(std::shared_ptr<LineWatch> watch) { (void)watch; }
};

// Where a line keeps its watch: set from the machine's side, told from the line's thread.
class LineWatchSlot {
 public:
  void Set(std::shared_ptr<LineWatch> watch) {
    std::lock_guard guard(mutex_);
    watch_ = std::move(watch);
  }
  void Tell() {
    std::shared_ptr<LineWatch> watch;
    {
      std::lock_guard guard(mutex_);
      watch = watch_;
    }
    if (watch) {
      watch->InputsChanged();
    }
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<LineWatch> watch_;
};

// The modem lines of COM1 or COM2 (com = 1 or 2). $TORBA_COM1 / $TORBA_COM2 name a tty whose
// DTR/RTS/CTS/DSR/RI/DCD are the lines; a device that cannot be used is said in one line on
// standard error, with what to do about it, and gives no line. Without the setting the port is a
// virtual line that other processes attach to through "<RuntimeFolder()>/com<N>.line".
// $TORBA_TRACE=FILE tees the lines into a VCD file.
std::unique_ptr<ModemLine> OpenComLine(int com);
