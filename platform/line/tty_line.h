// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/edge_timing.h"
#include "platform/event_ring.h"
#include "platform/line/ahead_slot.h"
#include "platform/line/modem_line.h"
#include "platform/wake_event.h"

// The modem-line calls of a serial device, so that tests can stand in for a real port. Each
// returns 0 or an errno value. Bits are the kernel's TIOCM_* bits.
class TtyDevice {
 public:
  virtual ~TtyDevice() = default;
  virtual int GetBits(int* bits) = 0;    // TIOCMGET
  virtual int SetBits(int bits) = 0;     // TIOCMBIS
  virtual int ClearBits(int bits) = 0;   // TIOCMBIC
  virtual int WaitChange(int mask) = 0;  // TIOCMIWAIT; ENOTTY/EINVAL where the driver lacks it
  virtual void CancelWait() = 0;         // ends a WaitChange in progress with EINTR
  virtual void PollPause() = 0;          // the pause between two polls where WaitChange fails
};

// Opens a tty for its modem lines only: DTR and RTS are cleared before anything else, so that
// opening does not key the transmitter, and its termios and data lines are left alone. Empty,
// with the reason in *error, when it is missing, not permitted or has no modem lines.
std::unique_ptr<TtyDevice> OpenTtyDevice(const std::string& path, std::string* error);

// Modem lines on a tty. Output changes go to an I/O thread, which applies each change (and only
// changes) with TIOCMBIS/TIOCMBIC; another thread follows the inputs with TIOCMIWAIT, or by
// polling TIOCMGET about once a millisecond where the driver lacks it. Inputs() reads the
// latest value without waiting. Closing leaves key up and PTT off.
class TtyLine : public ModemLine {
 public:
  explicit TtyLine(std::unique_ptr<TtyDevice> device);
  ~TtyLine() override;

  void SetOutputs(uint8_t outputs, LineStamp at) override;
  void SetOutputsForPutOut(uint8_t outputs, LineStamp at) override;
  uint8_t Inputs(LineStamp at) override;
  bool Applied() override;
  bool SetOutputsAhead(uint8_t outputs, LineStamp at, int64_t dueNs) override;
  bool WithdrawAhead() override;
  // The device calls of the change just made, in the caller's thread, unless the output thread
  // is at the device: a command's change then needs no wake-up of another thread.
  void PutOut() override;
  void WatchInputs(std::shared_ptr<LineWatch> watch) override { watch_.Set(std::move(watch)); }

  // Device errors seen by the I/O threads (the first one is kept for a notice).
  std::string FirstError() const;

  // A paddle contact is closed when its line reads low, and inputs with nothing wired may read
  // low too. So the contacts (DSR, DCD) read open until both have been seen open together once:
  // a paddle at rest is open, and an operator who holds it at the start only has to let go.
  // True when they read closed when the line opened, and so are held open.
  bool PaddleHeldAtOpen() const { return paddleHeldAtOpen_; }

 private:
  // The change, to the output thread unless `wake` is false (PutOut follows).
  void Set(uint8_t outputs, LineStamp at, bool wake);
  void ApplyOutputs();
  // How long the output thread sleeps when nothing is handed to it.
  int64_t QuietTurnNs();
  // The queued changes in order, then the latest; with deviceMutex_ held.
  void ApplyPending();
  void Apply(uint8_t outputs, uint8_t* applied);  // only the bits that change
  void FollowInputs();
  bool ReadInputs();  // false when the device refused
  void NoteError(const char* what, int error);

  std::unique_ptr<TtyDevice> device_;
  WakeEvent wake_;  // for the output thread
  std::atomic<uint8_t> inputs_ = LineInputsIdle;
  LineWatchSlot watch_;
  // Each change is numbered (number << 8 | outputs), so that one taken from the queue after a
  // newer one has been applied through latest_ is recognised as stale and skipped. The clock
  // waits for each change to be applied before it hands over the next (Applied), so the queue
  // holds one or two: it is no backlog to replay after a stall.
  EventRing<uint32_t, 16> changes_;
  // The last change set: applied after the queue, so that a change dropped from a full queue
  // never leaves the line keyed.
  std::atomic<uint32_t> latest_ = 0;
  // The newest change the device has taken, with the outputs it has.
  std::atomic<uint32_t> appliedChange_ = 0;
  // A change handed over before its time: the output thread waits for its due time itself and
  // puts it on the device then, unless it is withdrawn first.
  AheadSlot ahead_;
  void Queue(uint8_t outputs);
  // Takes the change handed ahead once its time has come; its number, or 0.
  uint32_t TakeAhead();
  EdgeSleep sleep_;  // the output thread's own
  // Whoever makes device calls for the outputs holds this: the output thread, or PutOut.
  std::mutex deviceMutex_;
  uint8_t appliedBits_ = 0;     // what the device has: it starts with DTR and RTS cleared
  uint32_t appliedNumber_ = 0;  // the number (and outputs) of the newest change applied
  bool closed_ = false;         // the line has closed with key up and PTT off
  std::atomic<uint32_t> changeNumber_ = 0;
  mutable std::mutex errorMutex_;
  std::string firstError_;
  std::mutex readMutex_;
  bool paddleSeenOpen_ = false;  // under readMutex_
  bool paddleHeldAtOpen_ = false;
  // When the input thread last went (back) to TIOCMIWAIT, and whether the output thread sleeps
  // the long quiet turn.
  std::atomic<int64_t> inputsWaitFromNs_ = 0;
  std::atomic<bool> quietSleep_ = false;
  std::mutex inputMutex_;
  std::condition_variable inputDone_;
  bool inputEnded_ = false;
  WakeableThread outputThread_{wake_};  // its Stopping() ends the input thread too
  std::thread inputThread_;
};
