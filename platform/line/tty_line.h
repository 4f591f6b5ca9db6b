// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/edge_timing.h"
#include "platform/line/edge_queue.h"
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

// Modem lines on a tty. Edges wait in a queue for the output thread, which puts each out at its
// time with TIOCMBIS/TIOCMBIC (only the lines that change); an edge due now finds the device
// free more often than not, and then the posting thread makes the call itself, which saves the
// output thread's wake-up. Another thread follows the inputs with TIOCMIWAIT, or by polling
// TIOCMGET about once a millisecond where the driver lacks it. Inputs() reads the latest value
// without waiting. Closing leaves key up and PTT off.
class TtyLine : public ModemLine {
 public:
  // Told once, on an I/O thread, that the device has gone (an unplugged USB adapter fails every
  // call with EIO, ENODEV or ENXIO), with the call that failed and why. It must not block.
  using DeviceGone = std::function<void(const std::string& failure)>;

  explicit TtyLine(std::unique_ptr<TtyDevice> device, DeviceGone gone = {});
  ~TtyLine() override;

  void Post(const LineEdge& edge) override;
  bool CancelAfter(int64_t afterNs) override { return queue_.CancelAfter(afterNs); }
  bool Applied() override;
  uint8_t Inputs(LineStamp at) override;
  void WatchInputs(std::shared_ptr<LineWatch> watch) override { watch_.Set(std::move(watch)); }
  void ObserveEdges(EdgeObserver* observer) override { observer_ = observer; }

  // Device errors seen by the I/O threads (the first one is kept for a notice).
  std::string FirstError() const;

  // A paddle contact is closed when its line reads low, and inputs with nothing wired may read
  // low too. So the contacts (DSR, DCD) read open until both have been seen open together once:
  // a paddle at rest is open, and an operator who holds it at the start only has to let go.
  // True when they read closed when the line opened, and so are held open.
  bool PaddleHeldAtOpen() const { return paddleHeldAtOpen_; }

 private:
  void ApplyOutputs();
  // How long the output thread sleeps when nothing is due.
  int64_t QuietTurnNs();
  // The edges due, each at its time; then the outputs the device refused, once more.
  void PutOutDue();
  // With the device taken from the queue: `edge` goes to it.
  // Who makes a device call: an I/O thread of the line, or a thread that posts an edge due now.
  enum class Caller { IoThread, Poster };
  void PutOut(const LineEdge& edge, Caller caller);
  void Apply(uint8_t outputs, Caller caller);  // only the bits that change
  void Close();
  void FollowInputs();
  bool ReadInputs();  // false when the device refused
  void NoteError(const char* what, int error, Caller caller);

  std::unique_ptr<TtyDevice> device_;
  WakeEvent wake_;  // for the output thread
  // The newest reading of the inputs: its number << 8 | the inputs.
  std::atomic<uint64_t> reading_ = LineInputsIdle;
  std::atomic<uint64_t> readings_ = 0;
  std::atomic<bool> paddleSeenOpen_ = false;
  LineWatchSlot watch_;
  EdgeObserver* observer_ = nullptr;
  EdgeQueue queue_{16};
  EdgeSleep sleep_{queue_.Lock()};  // the output thread's own
  // Whoever the queue lets at the device owns these: the outputs the newest edge asked for,
  // and what the device has (it starts with DTR and RTS cleared).
  uint8_t wanted_ = 0;
  uint8_t deviceBits_ = 0;
  std::atomic<bool> deviceHasWanted_ = true;
  enum { NoError, ErrorBeingKept, ErrorKept };
  std::atomic<int> errorState_ = NoError;
  std::string firstError_;  // written once, before ErrorKept
  DeviceGone gone_;
  std::atomic<bool> goneTold_ = false;
  bool paddleHeldAtOpen_ = false;
  // When the input thread last went (back) to TIOCMIWAIT, and whether the output thread sleeps
  // the long quiet turn.
  std::atomic<int64_t> inputsWaitFromNs_ = 0;
  std::atomic<bool> quietSleep_ = false;
  WakeEvent inputEnd_;  // the input thread has ended
  std::atomic<bool> inputEnded_ = false;
  WakeableThread outputThread_{wake_};  // its Stopping() ends the input thread too
  std::thread inputThread_;
};
