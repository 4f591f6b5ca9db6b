// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/tty_line.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A serial device's state, recording every modem-line call in the order made. It outlives the
// device (FakeTty below), which the line owns and destroys.
class FakeTtyState {
 public:
  explicit FakeTtyState(bool canWait, int inputs = TIOCM_CTS | TIOCM_DSR | TIOCM_CD)
      : canWait_(canWait), bits_(inputs) {}

  int GetBits(int* bits) {
    std::lock_guard guard(mutex_);
    *bits = bits_;
    Record("get");
    return 0;
  }
  int SetBits(int bits) {
    std::unique_lock guard(mutex_);
    Stall(guard);
    bits_ |= bits;
    Record("bis" + Names(bits));
    return 0;
  }
  int ClearBits(int bits) {
    std::unique_lock guard(mutex_);
    Stall(guard);
    if (refusedClears_ > 0) {
      --refusedClears_;
      Record("bic" + Names(bits) + " refused");
      return EIO;
    }
    bits_ &= ~bits;
    Record("bic" + Names(bits));
    return 0;
  }
  int WaitChange(int mask) {
    std::unique_lock guard(mutex_);
    if (!canWait_)
      return ENOTTY;
    EXPECT_EQ(mask, TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD);
    if (slipIn_) {
      // The change comes before the wait starts looking: the wait does not see it.
      bits_ = (bits_ & (TIOCM_DTR | TIOCM_RTS)) | *slipIn_;
      slipIn_.reset();
    }
    return Block(guard, "wait") ? 0 : EINTR;
  }
  void CancelWait() {
    std::lock_guard guard(mutex_);
    cancelled_ = true;
    changed_.notify_all();
  }
  void PollPause() {
    std::unique_lock guard(mutex_);
    Block(guard, "pause");
  }

  // Changes the inputs while the line waits for a change, and returns once it has read them
  // and waits again.
  void ChangeInputs(int bits) {
    std::unique_lock guard(mutex_);
    ASSERT_TRUE(changed_.wait_for(guard, std::chrono::seconds(5), [&] { return blocked_; }));
    bits_ = (bits_ & (TIOCM_DTR | TIOCM_RTS)) | bits;
    ++version_;
    size_t waits = waits_;
    changed_.notify_all();
    ASSERT_TRUE(changed_.wait_for(guard, std::chrono::seconds(5), [&] { return waits_ > waits; }));
  }
  // The inputs change to `bits` between the line's next read and its next wait, once it waits.
  void SlipInBeforeNextWait(int bits) {
    std::unique_lock guard(mutex_);
    ASSERT_TRUE(changed_.wait_for(guard, std::chrono::seconds(5), [&] { return blocked_; }));
    slipIn_ = bits;
  }
  // The calls that change the outputs, once `count` of them have been made.
  std::vector<std::string> OutputCalls(size_t count) {
    std::unique_lock guard(mutex_);
    changed_.wait_for(guard, std::chrono::seconds(5), [&] { return outputCalls_.size() >= count; });
    return outputCalls_;
  }
  // Output calls block while stalled, as a USB adapter that stops answering.
  void SetStalled(bool stalled) {
    std::lock_guard guard(mutex_);
    stalled_ = stalled;
    changed_.notify_all();
  }
  // Waits until an output call is stuck in the stall.
  void WaitStuck() {
    std::unique_lock guard(mutex_);
    changed_.wait_for(guard, std::chrono::seconds(5), [&] { return stuck_; });
  }
  // The next `count` clears fail with EIO and change nothing, as a USB adapter that drops a
  // control transfer.
  void RefuseClears(int count) {
    std::lock_guard guard(mutex_);
    refusedClears_ = count;
  }
  // Whether DTR and RTS come to `bits` within a generous bound.
  bool OutputBitsBecome(int bits) {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, std::chrono::seconds(5),
                             [&] { return (bits_ & (TIOCM_DTR | TIOCM_RTS)) == bits; });
  }
  int OutputBits() {
    std::lock_guard guard(mutex_);
    return bits_ & (TIOCM_DTR | TIOCM_RTS);
  }
  std::vector<std::string> AllOutputCalls() {
    std::lock_guard guard(mutex_);
    return outputCalls_;
  }

 private:
  static std::string Names(int bits) {
    std::string names;
    if (bits & TIOCM_DTR)
      names += " DTR";
    if (bits & TIOCM_RTS)
      names += " RTS";
    return names;
  }
  void Record(const std::string& call) {
    if (call != "get")
      outputCalls_.push_back(call);
    changed_.notify_all();
  }
  void Stall(std::unique_lock<std::mutex>& guard) {
    stuck_ = stalled_;
    changed_.notify_all();
    changed_.wait(guard, [&] { return !stalled_; });
    stuck_ = false;
  }
  // Waits for an input change or cancellation; false when cancelled.
  bool Block(std::unique_lock<std::mutex>& guard, const char*) {
    int seen = version_;
    ++waits_;
    blocked_ = true;
    changed_.notify_all();
    changed_.wait(guard, [&] { return version_ != seen || cancelled_; });
    blocked_ = false;
    return !cancelled_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool canWait_;
  bool cancelled_ = false;
  int bits_;
  int version_ = 0;
  size_t waits_ = 0;
  bool blocked_ = false;
  bool stalled_ = false;
  bool stuck_ = false;
  int refusedClears_ = 0;
  std::optional<int> slipIn_;
  std::vector<std::string> outputCalls_;
};

class FakeTty : public TtyDevice {
 public:
  explicit FakeTty(FakeTtyState& state) : state_(state) {}
  int GetBits(int* bits) override { return state_.GetBits(bits); }
  int SetBits(int bits) override { return state_.SetBits(bits); }
  int ClearBits(int bits) override { return state_.ClearBits(bits); }
  int WaitChange(int mask) override { return state_.WaitChange(mask); }
  void CancelWait() override { state_.CancelWait(); }
  void PollPause() override { state_.PollPause(); }

 private:
  FakeTtyState& state_;
};

// An edge whose time has long passed: the output thread puts it out at once.
LineEdge Past(uint8_t outputs, uint64_t tick) {
  return {outputs, {tick, 0}, 1};
}

TEST(TtyLineTest, AppliesEachOutputChangeOnceWithSetAndClear) {
  FakeTtyState tty(true);
  {
    TtyLine line(std::make_unique<FakeTty>(tty));
    uint64_t tick = 0;
    for (int outputs : {0x02, 0x02, 0x03, 0x02, 0x00}) {  // RTS, RTS, RTS+DTR, RTS, none
      line.Post(Past(static_cast<uint8_t>(outputs), tick++));
    }
    EXPECT_EQ(tty.OutputCalls(4),
              (std::vector<std::string>{"bis RTS", "bis DTR", "bic DTR", "bic RTS"}));
    line.Post(Past(LineRts | LineDtr, tick++));
    tty.OutputCalls(5);
  }
  // Closing with the key down leaves key up and PTT off.
  std::vector<std::string> calls = tty.AllOutputCalls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[4], "bis DTR RTS");
  EXPECT_EQ(calls[5], "bic DTR RTS");
}

TEST(TtyLineTest, LastOutputsWinEvenWhenAStalledDeviceOverflowsTheQueue) {
  FakeTtyState tty(true);
  TtyLine line(std::make_unique<FakeTty>(tty));
  tty.SetStalled(true);
  line.Post(Past(LineRts, 0));
  tty.WaitStuck();
  for (uint64_t tick = 1; tick < 5000; ++tick) {
    line.Post(Past(tick % 2 ? (LineRts | LineDtr) : LineRts, tick));
  }
  line.Post(Past(0, 5000));  // the key up and PTT off that must not be lost
  tty.SetStalled(false);
  std::vector<std::string> calls;
  for (size_t count = 1;; ++count) {
    calls = tty.OutputCalls(count);
    if (calls.size() < count || calls.back() == "bic RTS" || calls.back() == "bic DTR RTS")
      break;
  }
  EXPECT_EQ(tty.OutputBits(), 0);
}

TEST(TtyLineTest, AKeyUpTheDeviceRefusedIsTriedAgainWhileOpenAndOnClose) {
  // Open: no later change comes to carry the key up; the line must try again by itself, also
  // when the refused call was the poster's own (an edge due now). Closing at once: the close
  // must still clear what the device did not take.
  struct Case {
    const char* What;
    bool CloseAtOnce;
    bool ByPoster;
  } cases[] = {{"left open", false, false},
               {"closed at once", true, false},
               {"left open, put out by the poster", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const bool closeAtOnce = c.CloseAtOnce;
    FakeTtyState tty(true);
    {
      TtyLine line(std::make_unique<FakeTty>(tty));
      line.Post(Past(LineRts | LineDtr, 0));
      ASSERT_TRUE(tty.OutputBitsBecome(TIOCM_DTR | TIOCM_RTS));
      tty.RefuseClears(2);
      line.Post(c.ByPoster ? LineEdge{0, {1, 0}, LineEdge::DueNow} : Past(0, 1));
      if (!closeAtOnce) {
        EXPECT_TRUE(tty.OutputBitsBecome(0));
      }
    }
    EXPECT_EQ(tty.OutputBits(), 0);
    EXPECT_NE(tty.AllOutputCalls()[1].find("refused"), std::string::npos);
  }
}

TEST(TtyLineTest, DeviceErrorsOfBothThreadsAreKeptOnce) {
  // A device that goes away fails the output and the input calls at about the same time.
  class GoneTty : public TtyDevice {
   public:
    explicit GoneTty(std::atomic<bool>& gone) : gone_(gone) {}
    int GetBits(int* bits) override {
      *bits = 0;
      return gone_ ? EIO : 0;
    }
    int SetBits(int) override { return gone_ ? EIO : 0; }
    int ClearBits(int) override { return gone_ ? EIO : 0; }
    int WaitChange(int) override { return ENOTTY; }
    void CancelWait() override {}
    void PollPause() override { std::this_thread::yield(); }

   private:
    std::atomic<bool>& gone_;
  };
  std::atomic<bool> gone = false;
  TtyLine line(std::make_unique<GoneTty>(gone));
  gone = true;
  for (uint64_t tick = 0; tick < 200; ++tick) {
    line.Post(Past(tick % 2 ? LineDtr : 0, tick));
  }
  std::string error;
  for (int turn = 0; turn < 100000 && error.empty(); ++turn) {
    error = line.FirstError();
    std::this_thread::yield();
  }
  EXPECT_TRUE(error.rfind("TIOCM", 0) == 0 && error.find("Input/output error") != std::string::npos)
      << error;
}

TEST(TtyLineTest, ADeviceThatHasGoneIsToldOnceAndAnotherErrorNever) {
  // Every call fails with `error` once `failing` is set, on both I/O threads.
  class FailingTty : public TtyDevice {
   public:
    FailingTty(std::atomic<bool>& failing, int error) : failing_(failing), error_(error) {}
    int GetBits(int* bits) override {
      *bits = TIOCM_CTS | TIOCM_DSR | TIOCM_CD;
      return failing_ ? error_ : 0;
    }
    int SetBits(int) override { return failing_ ? error_ : 0; }
    int ClearBits(int) override { return failing_ ? error_ : 0; }
    int WaitChange(int) override { return ENOTTY; }
    void CancelWait() override {}
    void PollPause() override { std::this_thread::yield(); }

   private:
    std::atomic<bool>& failing_;
    int error_;
  };
  struct Case {
    int Error;
    bool Gone;
  } cases[] = {{EIO, true}, {ENODEV, true}, {ENXIO, true}, {EBUSY, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.Error));
    std::atomic<bool> failing = false;
    std::mutex mutex;
    std::vector<std::string> told;
    {
      TtyLine line(std::make_unique<FailingTty>(failing, c.Error), [&](const std::string& what) {
        std::lock_guard guard(mutex);
        told.push_back(what);
      });
      failing = true;
      for (uint64_t tick = 0; tick < 200; ++tick) {
        line.Post(Past(static_cast<uint8_t>(tick % 2 ? LineDtr : 0), tick));
      }
      // Both threads have failed by the time the first error is kept and the input thread has
      // polled again.
      for (int turn = 0; turn < 100000 && line.FirstError().empty(); ++turn) {
        std::this_thread::yield();
      }
      ASSERT_FALSE(line.FirstError().empty());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::lock_guard guard(mutex);
    if (c.Gone) {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_TRUE(told[0].starts_with("TIOCM")) << told[0];
      EXPECT_NE(told[0].find(std::strerror(c.Error)), std::string::npos) << told[0];
    } else {
      EXPECT_TRUE(told.empty()) << told[0];
    }
  }
}

int64_t MonotonicNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST(TtyLineTest, AnEdgePostedAheadGoesOutAtItsTimeOrNotAtAllWhenCancelled) {
  FakeTtyState tty(true);
  TtyLine line(std::make_unique<FakeTty>(tty));
  // Taken back before its time: never on the device.
  const int64_t far = MonotonicNow() + 10'000'000'000;
  line.Post({LineRts | LineDtr, {1, 0}, far});
  EXPECT_TRUE(line.CancelAfter(far - 1));
  // Due in a while: not on the device before, there at its time. A second ahead, so that a
  // loaded machine does not pass it before the first look.
  const int64_t due = MonotonicNow() + 1'000'000'000;
  line.Post({LineRts, {2, 0}, due});
  EXPECT_EQ(tty.OutputBits(), 0);
  ASSERT_TRUE(tty.OutputBitsBecome(TIOCM_RTS));
  EXPECT_GE(MonotonicNow(), due);
  EXPECT_FALSE(line.CancelAfter(due - 1)) << "it has gone out";
  for (int wait = 0; wait < 5000 && !line.Applied(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(line.Applied());
  line.Post(Past(0, 4));
  ASSERT_TRUE(tty.OutputBitsBecome(0));
  // One due now and one due in a while: each at its time, in order.
  line.Post({LineRts, {5, 0}, MonotonicNow()});
  const int64_t later = MonotonicNow() + 200'000'000;
  line.Post({LineRts | LineDtr, {6, 0}, later});
  ASSERT_TRUE(tty.OutputBitsBecome(TIOCM_RTS | TIOCM_DTR));
  EXPECT_GE(MonotonicNow(), later);
  EXPECT_EQ(tty.AllOutputCalls(),
            (std::vector<std::string>{"bis RTS", "bic RTS", "bis RTS", "bis DTR"}));
}

TEST(TtyLineTest, AnEdgeDueNowNeverHoldsItsPosterAtADeviceTheOutputThreadIsStuckAt) {
  FakeTtyState tty(true);
  TtyLine line(std::make_unique<FakeTty>(tty));
  line.Post({LineRts, {0, 0}, LineEdge::DueNow});  // put out by this thread
  ASSERT_TRUE(tty.OutputBitsBecome(TIOCM_RTS));
  tty.SetStalled(true);
  line.Post(Past(0, 1));  // the output thread sticks at this call
  tty.WaitStuck();
  line.Post({LineRts | LineDtr, {2, 0}, LineEdge::DueNow});  // returns: it waits its turn
  tty.SetStalled(false);
  ASSERT_TRUE(tty.OutputBitsBecome(TIOCM_RTS | TIOCM_DTR));
  EXPECT_EQ(tty.AllOutputCalls(), (std::vector<std::string>{"bis RTS", "bic RTS", "bis DTR RTS"}));
}

// The observer hears of each edge once it is on the device, never before its time.
TEST(TtyLineTest, TheObserverHearsOfEachEdgeAsItReachesTheDevice) {
  struct Arrivals : EdgeObserver {
    void Reached(const LineEdge& edge, int64_t reachedNs) override {
      std::lock_guard guard(Mutex);
      Seen.push_back({edge.At.Tick, reachedNs - edge.DueNs});
    }
    std::mutex Mutex;
    std::vector<std::pair<uint64_t, int64_t>> Seen;  // tick, late by
  } arrivals;
  FakeTtyState tty(true);
  {
    TtyLine line(std::make_unique<FakeTty>(tty));
    line.ObserveEdges(&arrivals);
    const int64_t due = MonotonicNow() + 50'000'000;
    line.Post({LineRts, {1, 0}, due});
    line.Post({LineRts | LineDtr, {2, 0}, due + 20'000'000});
    ASSERT_TRUE(tty.OutputBitsBecome(TIOCM_RTS | TIOCM_DTR));
  }
  ASSERT_EQ(arrivals.Seen.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(arrivals.Seen[i].first, i + 1);
    EXPECT_GE(arrivals.Seen[i].second, 0) << "edge " << i;
  }
}

// The inputs are followed with TIOCMIWAIT, or by polling where the driver lacks it.
class TtyLineInputTest : public testing::TestWithParam<bool> {};

TEST_P(TtyLineInputTest, MapsModemStatusBitsToTheUartsInputs) {
  FakeTtyState tty(GetParam());
  TtyLine line(std::make_unique<FakeTty>(tty));
  EXPECT_EQ(line.Inputs({}), LineCts | LineDsr | LineDcd);
  struct Case {
    int Tiocm;
    uint8_t Inputs;
  } cases[] = {
      {TIOCM_CTS | TIOCM_CD, LineCts | LineDcd},   // dot contact closed
      {TIOCM_CTS | TIOCM_DSR, LineCts | LineDsr},  // dash contact closed
      {TIOCM_RNG, LineRi},
      {0, 0},
      {TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD, LineInputs},
  };
  for (const Case& c : cases) {
    tty.ChangeInputs(c.Tiocm);
    EXPECT_EQ(line.Inputs({}), c.Inputs) << "TIOCM bits " << c.Tiocm;
  }
  EXPECT_TRUE(line.FirstError().empty());
}

TEST_P(TtyLineInputTest, PaddleContactsClosedAtOpenReadOpenUntilBothHaveOpened) {
  constexpr int Open = TIOCM_DSR | TIOCM_CD;
  struct Case {
    const char* What;
    int AtOpen;
    bool Held;
    std::vector<std::pair<int, uint8_t>> Then;  // TIOCM bits, and the inputs read then
  } cases[] = {
      {"a paddle at rest", Open, false, {{TIOCM_CD, LineDcd}, {Open, LineDsr | LineDcd}}},
      {"nothing wired",
       0,
       true,
       {{0, LineDsr | LineDcd}, {TIOCM_DSR, LineDsr | LineDcd}, {TIOCM_CD, LineDsr | LineDcd}}},
      {"a dot held at the start, then let go",
       TIOCM_CD,
       true,
       {{Open, LineDsr | LineDcd}, {TIOCM_CD, LineDcd}, {TIOCM_RNG, LineRi}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    FakeTtyState tty(GetParam(), c.AtOpen);
    TtyLine line(std::make_unique<FakeTty>(tty));
    EXPECT_EQ(line.PaddleHeldAtOpen(), c.Held);
    EXPECT_EQ(line.Inputs({}) & (LineDsr | LineDcd), LineDsr | LineDcd);
    for (const auto& [bits, inputs] : c.Then) {
      tty.ChangeInputs(bits);
      EXPECT_EQ(line.Inputs({}), inputs) << "TIOCM bits " << bits;
    }
  }
}

// TIOCMIWAIT does not see a change that came just before it started: the line reads the inputs
// again while that may have happened.
TEST(TtyLineTest, AnInputChangeThatSlipsInJustBeforeTheWaitIsReadAllTheSame) {
  FakeTtyState tty(true);
  TtyLine line(std::make_unique<FakeTty>(tty));
  tty.SlipInBeforeNextWait(TIOCM_CTS | TIOCM_DSR | TIOCM_CD);  // the dot opens again at once
  tty.ChangeInputs(TIOCM_CTS | TIOCM_CD);                      // a dot
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (line.Inputs({}) != (LineCts | LineDsr | LineDcd) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(line.Inputs({}), LineCts | LineDsr | LineDcd);
}

INSTANTIATE_TEST_SUITE_P(WaitOrPoll, TtyLineInputTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Tiocmiwait" : "Polling"; });

TEST(TtyDeviceTest, MissingDeviceOrOneWithoutModemLinesIsRefusedWithItsReason) {
  std::string error;
  EXPECT_EQ(OpenTtyDevice("/nonexistent/ttyUSB9", &error), nullptr);
  EXPECT_NE(error.find("cannot open /nonexistent/ttyUSB9: No such file or directory"),
            std::string::npos)
      << error;
  EXPECT_EQ(OpenTtyDevice("/dev/null", &error), nullptr);
  EXPECT_NE(error.find("/dev/null has no modem lines"), std::string::npos) << error;
}

}  // namespace
