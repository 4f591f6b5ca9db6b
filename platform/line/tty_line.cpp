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

TtyLine::TtyLine(std::unique_ptr<TtyDevice> device, DeviceGone gone)
    : device_(std::move(device)), gone_(std::move(gone)) {
  InstallWakeSignal();
  paddleHeldAtOpen_ = ReadInputs() && !paddleSeenOpen_.load();
  outputThread_.Start([this] { ApplyOutputs(); });
  inputThread_ = std::thread([this] { FollowInputs(); });
}

TtyLine::~TtyLine() {
  outputThread_.Stop();
  // A signal can slip in just before the input thread enters TIOCMIWAIT; cancel until it ends.
  while (!inputEnded_.load(std::memory_order_acquire)) {
    device_->CancelWait();
    inputEnd_.Wait(20);
  }
  inputThread_.join();
}

// An edge due now goes to the device from the posting thread when nothing waits before it and
// the output thread is not at the device; otherwise it waits its turn in the queue.
void TtyLine::Post(const LineEdge& edge) {
  if (edge.DueNs == LineEdge::DueNow && queue_.TakeIdle()) {
    PutOut(edge, Caller::Poster);
    if (queue_.Done() || !deviceHasWanted_.load(std::memory_order_relaxed)) {
      wake_.Wake();  // an edge came meanwhile, or the device refused: the thread goes on
    }
    return;
  }
  // The output thread sleeps on until the margin before the first edge; woken now only for
  // one due now, or where its timer cannot be set from here.
  if (queue_.Push(edge) == EdgeQueue::Pushed::First &&
      (edge.DueNs <= MonotonicNs() || !sleep_.WakeBefore(edge.DueNs))) {
    wake_.Wake();
  }
}

bool TtyLine::Applied() {
  return deviceHasWanted_.load(std::memory_order_acquire) && queue_.Settled(MonotonicNs());
}

uint8_t TtyLine::Inputs(LineStamp) {
  return static_cast<uint8_t>(reading_.load(std::memory_order_relaxed));
}

std::string TtyLine::FirstError() const {
  return errorState_.load(std::memory_order_acquire) == ErrorKept ? firstError_ : std::string();
}

// Both I/O threads come here when the device goes away: the first to come writes. The gone
// device is told from them only, never from a poster that holds the machine.
void TtyLine::NoteError(const char* what, int error, Caller caller) {
  const std::string failure = std::string(what) + ": " + std::strerror(error);
  int state = NoError;
  if (errorState_.compare_exchange_strong(state, ErrorBeingKept, std::memory_order_acquire)) {
    firstError_ = failure;
    errorState_.store(ErrorKept, std::memory_order_release);
  }
  const bool gone = error == EIO || error == ENODEV || error == ENXIO;
  if (gone && gone_ && caller == Caller::IoThread && !goneTold_.exchange(true)) {
    gone_(failure);
  }
}

void TtyLine::Apply(uint8_t outputs, Caller caller) {
  const uint8_t on = outputs & static_cast<uint8_t>(~deviceBits_);
  const uint8_t off = deviceBits_ & static_cast<uint8_t>(~outputs);
  const int setBits = ((on & LineDtr) ? TIOCM_DTR : 0) | ((on & LineRts) ? TIOCM_RTS : 0);
  const int clearBits = ((off & LineDtr) ? TIOCM_DTR : 0) | ((off & LineRts) ? TIOCM_RTS : 0);
  // deviceBits_ is what the device is known to have: a call it refused is tried again later.
  if (clearBits) {
    if (int error = device_->ClearBits(clearBits))
      NoteError("TIOCMBIC", error, caller);
    else
      deviceBits_ &= static_cast<uint8_t>(~off);
  }
  if (setBits) {
    if (int error = device_->SetBits(setBits))
      NoteError("TIOCMBIS", error, caller);
    else
      deviceBits_ |= on;
  }
  deviceHasWanted_.store(deviceBits_ == wanted_, std::memory_order_release);
}

void TtyLine::PutOut(const LineEdge& edge, Caller caller) {
  wanted_ = edge.Outputs & LineOutputs;
  const int64_t at = observer_ ? MonotonicNs() : 0;
  Apply(wanted_, caller);
  if (observer_) {
    observer_->Reached(edge, at);
  }
}

void TtyLine::ApplyOutputs() {
  TakeEdgePriority();
  std::vector<pollfd> polls;
  while (!outputThread_.Stopping()) {
    // A quiet turn reads the inputs again, and tries again what the device refused, so that a
    // key up it did not take does not wait for the next change.
    polls.assign(1, {wake_.Fd(), POLLIN, 0});
    bool edgeTime = false;
    const int ready = sleep_.Wait(polls, QuietTurnNs(), queue_.FirstDueNs(), &edgeTime);
    if (ready == 0 && !edgeTime) {
      ReadInputs();
    } else if (ready > 0) {
      wake_.Drain();
    }
    PutOutDue();
  }
  Close();
}

void TtyLine::PutOutDue() {
  while (std::optional<LineEdge> edge = queue_.Take(sleep_.MarginNs(), [](const LineEdge&) {})) {
    PutOut(*edge, Caller::IoThread);
    queue_.Done();
  }
  if (!deviceHasWanted_.load(std::memory_order_relaxed) && queue_.TakeIdle()) {
    Apply(wanted_, Caller::IoThread);
    queue_.Done();
  }
}

// Whatever the keyer did last, the line closes with key up and PTT off. The device stays taken:
// an edge posted after this waits in the queue for ever.
void TtyLine::Close() {
  while (!queue_.TakeForGood()) {
    std::this_thread::yield();  // a poster at the device is done within its call
  }
  if (deviceBits_) {
    device_->ClearBits(TIOCM_DTR | TIOCM_RTS);
  }
}

int64_t TtyLine::QuietTurnNs() {
  if (!deviceHasWanted_.load(std::memory_order_relaxed)) {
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

bool TtyLine::ReadInputs() {
  // Both I/O threads read: each reading is numbered before its call, and a later one stored
  // first is never overwritten by an earlier one.
  const uint64_t number = readings_.fetch_add(1, std::memory_order_relaxed) + 1;
  int bits = 0;
  if (int error = device_->GetBits(&bits)) {
    NoteError("TIOCMGET", error, Caller::IoThread);
    return false;
  }
  uint8_t inputs = LineBits(bits);
  constexpr uint8_t Contacts = LineDsr | LineDcd;
  if (!paddleSeenOpen_.load(std::memory_order_relaxed)) {
    if ((inputs & Contacts) == Contacts) {
      paddleSeenOpen_.store(true, std::memory_order_relaxed);
    }
    inputs |= Contacts;
  }
  uint64_t stored = reading_.load(std::memory_order_relaxed);
  while ((stored >> 8) < number) {
    if (reading_.compare_exchange_weak(stored, number << 8 | inputs, std::memory_order_relaxed)) {
      if (static_cast<uint8_t>(stored) != inputs) {
        watch_.Tell();
      }
      break;
    }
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
        NoteError("TIOCMIWAIT", result, Caller::IoThread);
        canWait = false;
      }
    } else {
      device_->PollPause();
    }
    ReadInputs();
  }
  inputEnded_.store(true, std::memory_order_release);
  inputEnd_.Wake();
}
