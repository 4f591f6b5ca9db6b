// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/clock_bench/command_two.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/clock_bench/processes.h"
#include "bench/clock_bench/stamping_line.h"
#include "keyer/engine/keyer_state.h"
#include "keyer/engine/keyer_tick.h"
#include "keyer/engine/timebase.h"
#include "keyer/shell/command_interface.h"
#include "platform/dos/soft_int.h"
#include "platform/edge_timing.h"
#include "platform/line/tty_line.h"
#include "platform/pc/speaker_tones.h"
#include "protocol/keyer_protocol.h"

namespace {

// The keyer's ports with the time of each phase of a command noted.
class PhaseIo : public PortIo {
 public:
  // Keeps a reference, so the inner ports must outlive this object. Each call is passed on first
  // and stamped afterwards, which puts the inner call's own time into the phase that ends with it.
  explicit PhaseIo(PortIo& inner) : inner_(inner) {}
  uint8_t In(uint16_t port) override { return inner_.In(port); }
  void Out(uint16_t port, uint8_t value) override {
    inner_.Out(port, value);
    // 0x3FC is COM1's modem control register, which carries RTS. If a command writes it more than
    // once, the last write counts.
    if (port == 0x3FC)
      written = MonotonicNs();
  }
  void DisableInterrupts() override {
    inner_.DisableInterrupts();
    // Pairs may nest, so only the outermost one is stamped: the depth going 0, 1, 2, 1, 0 sets
    // locked once and released once.
    if (++depth_ == 1)
      locked = MonotonicNs();
  }
  void EnableInterrupts() override {
    inner_.EnableInterrupts();
    if (--depth_ == 0)
      released = MonotonicNs();
  }
  // Overwritten by each command, so they are read after one call has returned and before the next
  // is made.
  int64_t locked = 0, written = 0, released = 0;

 private:
  PortIo& inner_;
  int depth_ = 0;
};

constexpr uint8_t CommandVector = 0x60;
constexpr uint8_t BareVector = 0x61;  // a handler that does nothing: the floor

struct NoTimebase : KeyerTimebase {
  void Activate() override {}
  void Deactivate() override {}
};

// The times of each call's phases, in nanoseconds.
struct Phases {
  // The first five follow each other and add up to Total in each call: 20, 5, 3, 4 and 8 us make
  // 40, of which HandlerToDevice is the last four, 20. Medians are taken separately and need not
  // add up.
  std::vector<int64_t> ToHandler, ToLock, ToWrite, ToRelease, ToDevice, HandlerToDevice, Total,
      RoundTrip, BareToHandler, BareRoundTrip;
};

// Takes a copy because it sorts, which leaves the caller's samples in call order.
void Print(const char* what, std::vector<int64_t> values) {
  std::sort(values.begin(), values.end());
  std::printf("  %-48s median %7.1f us  p99 %7.1f us  max %7.1f us\n", what,
              Percentile(values, 0.5) / 1000, Percentile(values, 0.99) / 1000,
              values.empty() ? 0.0 : values.back() / 1000.0);
}

// One command 2, waited for until RTS reaches the device.
void CallCommand(const VectorTarget& target, const StampingTty& tty, const PhaseIo& io,
                 const std::atomic<int64_t>& entered, Phases& phases) {
  Registers regs;
  regs.SetAh(KeyerFunction);
  regs.SetAl(CmdPttToggle);
  // Read before the call, because the device may be reached before the call returns. The command
  // toggles PTT, so a new stamp is expected whether the line goes up or down.
  const int64_t seen = tty.lastRts;
  const int64_t start = MonotonicNs();
  const bool answered = target.Call(regs);
  const int64_t returned = MonotonicNs();
  // The device takes the stamp itself, so the polling here adds nothing to the measured time.
  // After 100 ms the call is given up.
  while (answered && tty.lastRts == seen && MonotonicNs() - start < 100'000'000) {
    std::this_thread::yield();
  }
  const int64_t reached = tty.lastRts;
  // A call that was refused or never reached the device adds to none of the lists, which keeps
  // them equally long; the heading shows how many of the calls counted.
  if (answered && reached != seen) {
    phases.ToHandler.push_back(entered - start);
    phases.ToLock.push_back(io.locked - entered);
    phases.ToWrite.push_back(io.written - io.locked);
    phases.ToRelease.push_back(io.released - io.written);
    phases.ToDevice.push_back(reached - io.released);
    phases.HandlerToDevice.push_back(reached - entered);
    phases.Total.push_back(reached - start);
    phases.RoundTrip.push_back(returned - start);
  }
}

// The same call to a handler that does nothing.
void CallBare(const VectorTarget& target, const std::atomic<int64_t>& entered, Phases& phases) {
  Registers regs;
  regs.SetAh(KeyerFunction);
  const int64_t start = MonotonicNs();
  // The handler ignores the registers, so what is timed is the software interrupt alone.
  if (target.Call(regs)) {
    phases.BareRoundTrip.push_back(MonotonicNs() - start);
    phases.BareToHandler.push_back(entered - start);
  }
}

void PrintPhases(const char* name, int calls, int pauseMs, const Phases& phases) {
  std::printf(
      "\ncommand 2 (PTT) on the %s clock, %zu of %d calls %d ms apart, through the software "
      "interrupt to a tty line:\n",
      name, phases.Total.size(), calls, pauseMs);
  Print("call to the handler (software interrupt)", phases.ToHandler);
  Print("handler to the lock taken (catching up)", phases.ToLock);
  Print("lock to the MCR write", phases.ToWrite);
  Print("MCR write to the lock let go (edge posted)", phases.ToRelease);
  Print("let go to the device's ioctl", phases.ToDevice);
  Print("handler to the device's ioctl (the keyer's part)", phases.HandlerToDevice);
  Print("call to the device's ioctl", phases.Total);
  Print("the whole call, as the client sees it", phases.RoundTrip);
  Print("bare software interrupt: call to the handler", phases.BareToHandler);
  Print("bare software interrupt: the whole call", phases.BareRoundTrip);
  std::vector<int64_t> total = phases.Total, bare = phases.BareRoundTrip;
  std::sort(total.begin(), total.end());
  std::sort(bare.begin(), bare.end());
  // A bare median of zero prints 0.00 instead of dividing by it. Medians of 60 us and 40 us print
  // 1.50.
  const double ratio =
      Percentile(bare, 0.5) > 0 ? Percentile(total, 0.5) / Percentile(bare, 0.5) : 0;
  std::printf("  call to the device's ioctl against the bare whole call, at the median: %.2f\n",
              ratio);
}

}  // namespace

// Command 2 from a client thread to the tty's RTS ioctl, on the keyer's clock and the reference,
// each call followed by one to a bare handler. `pauseMs`: the client's mean pause between two
// calls, half to one and a half of it each time, so that calls fall at every phase of the tick
// (and, with long pauses, anywhere in the idle clock's plan).
void RunCommandTwo(Machine::Stepping stepping, const char* name, int calls, int pauseMs) {
  auto device = std::make_unique<StampingTty>();
  // Taken before ownership moves to the line. The object itself stays where it is, but the
  // reference must not be used once the line is gone.
  StampingTty& tty = *device;
  TtyLine line(std::move(device));
  Phases phases;
  // Sets TORBA_VECTORS, so it comes before the vectors are installed below.
  BenchVectorFolder folder("torba-clock-bench-vectors");
  {
    Machine machine(Machine::TimeSource::Real, stepping);
    KeyerState state;
    ApplyInstallSettings(state, {});
    // Only the command handler gets these ports. The tick below uses the machine's directly, so
    // its own locking and writes don't overwrite a command's stamps.
    PhaseIo io(machine.Io());
    SpeakerTones speaker(machine.Io());
    NoTimebase timebase;
    KeyerDevices devices{io, speaker, timebase};
    VectorTarget previous;
    machine.AddHandlerState(&state, sizeof state);
    machine.ConnectLine(1, line);
    machine.SetInterruptVector(0x0C, [&] { KeyerTick(state, machine.Io(), speaker); });
    machine.Start();
    ActivateTimebase(state, machine.Io());
    // The keyer's command handler on a vector of its own, called as a client calls it.
    std::atomic<int64_t> entered = 0, bareEntered = 0;
    auto handler =
        SetVector(CommandVector, HandlerSignature, [&](Registers& regs, InterruptCall& call) {
          // Stamped before anything else, so all of CommandHandler's work falls after it.
          entered.store(MonotonicNs(), std::memory_order_relaxed);
          CommandHandler(regs, call, state, devices, previous);
        });
    auto bare = SetVector(BareVector, HandlerSignature, [&](Registers&, InterruptCall&) {
      bareEntered.store(MonotonicNs(), std::memory_order_relaxed);
    });
    if (!folder.Made() || !handler || !bare) {
      std::printf("\ncommand 2: the handler could not be installed\n");
      machine.Stop();
      return;
    }
    const VectorTarget target = GetVector(CommandVector), bareTarget = GetVector(BareVector);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int call = 0; call < calls; ++call) {
      // With pauseMs 10, call 0 waits 5000 us, call 1 14190 us and call 2 13380 us. 7919 shares no
      // factor with 1000, so 1000 calls go through 1000 different pauses, in the same order on
      // every run.
      const auto pause = std::chrono::microseconds(pauseMs * (500 + (call * 7919) % 1000));
      CallCommand(target, tty, io, entered, phases);
      std::this_thread::sleep_for(pause);
      CallBare(bareTarget, bareEntered, phases);
      std::this_thread::sleep_for(pause);
    }
    // The handlers go before the machine stops, so that no command reaches a stopped one.
    handler.reset();
    bare.reset();
    machine.Stop();
  }
  PrintPhases(name, calls, pauseMs, phases);
}
