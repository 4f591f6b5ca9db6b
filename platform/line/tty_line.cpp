// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/tty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/edge_timing.h"
#include "platform/line/edge_priority.h"

namespace {

constexpr int InputMask = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD;
// TIOCMIWAIT misses a change that comes between the input thread's read of the inputs and the
// start of its next wait, so for a while after each time it goes back to waiting the output
// thread reads the inputs again every InputRefreshNs; so it does while a change the device
// refused waits to be tried again. Otherwise a read every QuietRefreshNs is the last guard.
constexpr int64_t InputRefreshNs = 20'000'000;
constexpr int64_t MissableSpanNs = 1'000'000'000;
constexpr int64_t QuietRefreshNs = 1'000'000'000;

// The signal that ends a TIOCMIWAIT when the line closes. Its handler does nothing; it is
// installed without SA_RESTART so that the ioctl returns EINTR.
int WakeSignal() {
  return SIGRTMIN + 4;
}

void InstallWakeSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(WakeSignal(), &action, nullptr);
  });
}

class RealTtyDevice : public TtyDevice {
 public:
  explicit RealTtyDevice(int fd) : fd_(fd) {}
  ~RealTtyDevice() override { close(fd_); }

  int GetBits(int* bits) override { return Call(TIOCMGET, bits); }
  int SetBits(int bits) override { return Call(TIOCMBIS, &bits); }
  int ClearBits(int bits) override { return Call(TIOCMBIC, &bits); }

  int WaitChange(int mask) override {
    waiter_ = pthread_self();
    waiting_ = true;
    int result = cancelled_ ? EINTR : (ioctl(fd_, TIOCMIWAIT, mask) == 0 ? 0 : errno);
    waiting_ = false;
    return result;
  }

  void CancelWait() override {
    cancelled_ = true;
    if (waiting_) {
      pthread_kill(waiter_, WakeSignal());
    }
  }

  void PollPause() override {
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }

 private:
  int Call(unsigned long request, int* bits) { return ioctl(fd_, request, bits) == 0 ? 0 : errno; }

  int fd_;
  std::atomic<bool> waiting_ = false;
  std::atomic<bool> cancelled_ = false;
  pthread_t waiter_{};
};

uint8_t LineBits(int tiocm) {
  uint8_t bits = 0;
  if (tiocm & TIOCM_CTS)
    bits |= LineCts;
  if (tiocm & TIOCM_DSR)
    bits |= LineDsr;
  if (tiocm & TIOCM_RNG)
    bits |= LineRi;
  if (tiocm & TIOCM_CD)
    bits |= LineDcd;
  return bits;
}

}  // namespace

std::unique_ptr<TtyDevice> OpenTtyDevice(const std::string& path, std::string* error) {
  // O_NONBLOCK: do not wait for carrier; O_NOCTTY: never become the keyer's terminal.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd, TIOCMBIC, &lines) != 0) {
    *error = path + " has no modem lines (" + std::strerror(errno) + ")";
    close(fd);
    return nullptr;
  }
  return std::make_unique<RealTtyDevice>(fd);
}

TtyLine::TtyLine(std::unique_ptr<TtyDevice> device) : device_(std::move(device)) {
  InstallWakeSignal();
  paddleHeldAtOpen_ = ReadInputs() && !paddleSeenOpen_;
  outputThread_.Start([this] { ApplyOutputs(); });
  inputThread_ = std::thread([this] { FollowInputs(); });
}

TtyLine::~TtyLine() {
  outputThread_.Stop();
  // A signal can slip in just before the input thread enters TIOCMIWAIT; cancel until it ends.
  std::unique_lock guard(inputMutex_);
  do {
    device_->CancelWait();
  } while (
      !inputDone_.wait_for(guard, std::chrono::milliseconds(20), [this] { return inputEnded_; }));
  guard.unlock();
  inputThread_.join();
}

namespace {

// Change numbers are 24 bits and wrap; a change is newer when it lies less than half the range
// ahead.
bool Newer(uint32_t change, uint32_t than) {
  const uint32_t ahead = ((change >> 8) - (than >> 8)) & 0xFFFFFF;
  return ahead != 0 && ahead < 0x800000;
}

}  // namespace

void TtyLine::SetOutputs(uint8_t outputs, LineStamp at) {
  Set(outputs, at, true);
}

void TtyLine::SetOutputsForPutOut(uint8_t outputs, LineStamp at) {
  Set(outputs, at, false);
}

void TtyLine::Set(uint8_t outputs, LineStamp at, bool wake) {
  const AheadSlot::ToQueue queue = ahead_.Set({outputs, at});
  if (queue.Earlier) {
    Queue(queue.Earlier->Outputs);
  }
  if (queue.This) {
    Queue(outputs);
  }
  if (wake && (queue.Earlier || queue.This)) {
    wake_.Wake();
  }
}

void TtyLine::Queue(uint8_t outputs) {
  const uint32_t number = changeNumber_.fetch_add(1, std::memory_order_relaxed) + 1;
  const uint32_t change = number << 8 | (outputs & LineOutputs);
  latest_.store(change, std::memory_order_release);
  changes_.Push(change);  // full only while the I/O thread is stuck; see latest_
}

bool TtyLine::SetOutputsAhead(uint8_t outputs, LineStamp at, int64_t dueNs) {
  std::optional<AheadSlot::Change> earlier;
  if (!ahead_.Hand({outputs, at}, dueNs, &earlier)) {
    return false;
  }
  if (earlier) {
    Queue(earlier->Outputs);
  }
  // The thread sleeps on until the margin before the change; woken now only for the one
  // that goes first, or where its timer cannot be set from here.
  if (earlier || !sleep_.WakeBefore(dueNs)) {
    wake_.Wake();
  }
  return true;
}

bool TtyLine::WithdrawAhead() {
  return ahead_.Withdraw();
}

uint32_t TtyLine::TakeAhead() {
  uint32_t change = 0;
  ahead_.Take(
      sleep_.MarginNs(), [](const AheadSlot::Change&) {},
      [&](const AheadSlot::Change& taken) {
        // Numbered as it is taken, under the slot's lock, so that a change the machine makes
        // after it is numbered after it.
        const uint32_t number = changeNumber_.fetch_add(1, std::memory_order_relaxed) + 1;
        change = number << 8 | taken.Outputs;
        latest_.store(change, std::memory_order_release);
      });
  return change;
}

bool TtyLine::Applied() {
  return appliedChange_.load(std::memory_order_acquire) == latest_.load(std::memory_order_acquire);
}

uint8_t TtyLine::Inputs(LineStamp) {
  return inputs_.load(std::memory_order_relaxed);
}

std::string TtyLine::FirstError() const {
  std::lock_guard guard(errorMutex_);
  return firstError_;
}

void TtyLine::NoteError(const char* what, int error) {
  std::lock_guard guard(errorMutex_);  // both I/O threads meet here when the device goes away
  if (firstError_.empty()) {
    firstError_ = std::string(what) + ": " + std::strerror(error);
  }
}

void TtyLine::Apply(uint8_t outputs, uint8_t* applied) {
  uint8_t on = outputs & static_cast<uint8_t>(~*applied);
  uint8_t off = *applied & static_cast<uint8_t>(~outputs);
  int setBits = ((on & LineDtr) ? TIOCM_DTR : 0) | ((on & LineRts) ? TIOCM_RTS : 0);
  int clearBits = ((off & LineDtr) ? TIOCM_DTR : 0) | ((off & LineRts) ? TIOCM_RTS : 0);
  // *applied is what the device is known to have: a call it refused is tried again later.
  if (clearBits) {
    if (int error = device_->ClearBits(clearBits))
      NoteError("TIOCMBIC", error);
    else
      *applied &= static_cast<uint8_t>(~off);
  }
  if (setBits) {
    if (int error = device_->SetBits(setBits))
      NoteError("TIOCMBIS", error);
    else
      *applied |= on;
  }
}

void TtyLine::ApplyOutputs() {
  TakeEdgePriority();
  std::vector<pollfd> polls;
  while (true) {
    // A quiet turn reads the inputs again, and tries again what the device refused, so that a
    // key up it did not take does not wait for the next change.
    polls.assign(1, {wake_.Fd(), POLLIN, 0});
    bool edgeTime = false;
    const int ready = sleep_.Wait(polls, QuietTurnNs(), ahead_.WaitingDueNs(), &edgeTime);
    if (ready == 0 && !edgeTime) {
      ReadInputs();
    } else if (ready < 0) {
      continue;
    } else if (ready > 0) {
      wake_.Drain();
    }
    const uint32_t ahead = TakeAhead();  // waited out before the device is taken
    {
      std::lock_guard guard(deviceMutex_);
      if (ahead) {
        Apply(static_cast<uint8_t>(ahead), &appliedBits_);
        appliedNumber_ = ahead;
      }
      ApplyPending();
    }
    if (outputThread_.Stopping()) {
      break;
    }
  }
  // Whatever the keyer did last, the line closes with key up and PTT off.
  std::lock_guard guard(deviceMutex_);
  closed_ = true;
  if (appliedBits_) {
    device_->ClearBits(TIOCM_DTR | TIOCM_RTS);
  }
}

int64_t TtyLine::QuietTurnNs() {
  if (!Applied()) {
    return InputRefreshNs;
  }
  // Said before the look at the input thread's wait, which looks at it after stamping: either
  // this thread sees the stamp, or that one sees the long sleep and ends it.
  quietSleep_.store(true);
  if (MonotonicNs() - inputsWaitFromNs_.load() < MissableSpanNs) {
    quietSleep_.store(false);
    return InputRefreshNs;
  }
  return QuietRefreshNs;
}

void TtyLine::PutOut() {
  std::unique_lock guard(deviceMutex_, std::try_to_lock);
  if (!guard.owns_lock()) {
    wake_.Wake();  // the output thread is at the device: it takes the change after
  } else if (!closed_) {
    ApplyPending();
    if (!Applied()) {
      wake_.Wake();  // the device refused: the output thread tries again
    }
  }
}

void TtyLine::ApplyPending() {
  uint32_t change;
  while (changes_.Pop(&change)) {
    if (Newer(change, appliedNumber_)) {
      Apply(static_cast<uint8_t>(change), &appliedBits_);
      appliedNumber_ = change;
    }
  }
  // Always the latest: it is never stale, and a change the device refused is tried again.
  change = latest_.load(std::memory_order_acquire);
  Apply(static_cast<uint8_t>(change), &appliedBits_);
  if (Newer(change, appliedNumber_)) {
    appliedNumber_ = change;
  }
  if (appliedBits_ == (change & LineOutputs)) {
    appliedChange_.store(change, std::memory_order_release);
  }
}

bool TtyLine::ReadInputs() {
  std::lock_guard guard(readMutex_);  // two readers must not store their values out of order
  int bits = 0;
  if (int error = device_->GetBits(&bits)) {
    NoteError("TIOCMGET", error);
    return false;
  }
  uint8_t inputs = LineBits(bits);
  constexpr uint8_t Contacts = LineDsr | LineDcd;
  if (!paddleSeenOpen_) {
    paddleSeenOpen_ = (inputs & Contacts) == Contacts;
    inputs |= Contacts;
  }
  if (inputs_.exchange(inputs, std::memory_order_relaxed) != inputs) {
    watch_.Tell();
  }
  return true;
}

void TtyLine::FollowInputs() {
  bool canWait = true;
  while (!outputThread_.Stopping()) {
    if (canWait) {
      inputsWaitFromNs_.store(MonotonicNs());
      if (quietSleep_.exchange(false)) {
        wake_.Wake();  // the output thread reads the inputs again soon, not in a second
      }
      int result = device_->WaitChange(InputMask);
      if (result == ENOTTY || result == EINVAL) {
        canWait = false;
      } else if (result != 0 && result != EINTR) {
        NoteError("TIOCMIWAIT", result);
        canWait = false;
      }
    } else {
      device_->PollPause();
    }
    ReadInputs();
  }
  std::lock_guard guard(inputMutex_);
  inputEnded_ = true;
  inputDone_.notify_all();
}
