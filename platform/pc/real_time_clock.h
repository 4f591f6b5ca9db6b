// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <thread>

#include "platform/edge_timing.h"
#include "platform/pc/machine_clock.h"

// The clock of the running keyer: CLOCK_MONOTONIC, kept by a thread that sleeps until the next
// thing falls due. With the run-ahead schedule an edge is posted to its line as soon as it is
// planned, and the line's own thread waits for its time while the clock commits a little after
// it; an edge that a lagging line does not take ahead is waited out here: the thread wakes its
// margin early and spends the rest on the processor.
class RealTimeClock final : public MachineClock {
 public:
  RealTimeClock(PortBus& bus, std::unique_ptr<Schedule> schedule)
      : MachineClock(bus, std::move(schedule)) {}
  ~RealTimeClock() override { Stop(); }

  int64_t OutsideNow() override;
  void OutsideLocked() override;
  void OutsideUnlocked() override;
  void InputsChanged() override;
  int64_t EdgeDueNs(int64_t time) override;

  void Start(Machine::Priority priority) override;
  void Stop() override;
  void Fill(Machine::ClockStatistics& statistics) override;

 private:
  void Run(Machine::Priority priority);
  void Wake();
  // Plain: nothing seen is due; Posted: the line has the edge and puts it out itself;
  // Precise: this thread posts it at its time.
  enum class Wait { Plain, Posted, Precise };
  void WaitUntil(std::optional<int64_t> due, Wait wait, uint32_t seen);
  bool SleepUntil(int64_t* at, uint32_t seen);

  std::atomic<bool> running_ = false;
  std::atomic<bool> inputsChanged_ = false;
  // The clock waits on a futex of its own, not on a WakeEvent: FUTEX_WAIT_BITSET sleeps to an
  // absolute CLOCK_MONOTONIC deadline that no relative timeout's rounding moves, and a Wake from
  // a thread that holds the interrupt lock costs one atomic add and a system call.
  std::atomic<uint32_t> wakeWord_ = 0;
  std::thread thread_;
  EdgeMargin margin_;
  uint64_t wakeups_ = 0;
  bool realTimePriority_ = false;
  bool memoryLocked_ = false;
};
