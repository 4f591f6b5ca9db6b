#pragma once

#include <atomic>
#include <thread>

#include "platform/pc/machine_clock.h"

// The clock of the running keyer: CLOCK_MONOTONIC, kept by a thread that sleeps until the next
// thing falls due. With the run-ahead schedule it wakes WakeEarlyNs before an event that changes
// what the world sees and waits out the rest precisely, so that the change goes out at its time.
class RealTimeClock final : public MachineClock {
 public:
  // How much earlier than an edge the thread wakes: above the kernel's wake-up latency as the
  // clock bench measures it for a bare sleeper (p99 40-60 us with SCHED_FIFO on busy cores,
  // 60-100 us at normal priority on a quiet machine), so that most edges go out within a
  // microsecond; each edge costs this much waiting on the processor.
  static constexpr int64_t WakeEarlyNs = 100'000;

  RealTimeClock(PortBus& bus, std::unique_ptr<Schedule> schedule, bool runAhead)
      : MachineClock(bus, std::move(schedule)), runAhead_(runAhead) {}
  ~RealTimeClock() override { Stop(); }

  int64_t OutsideNow() override;
  void OutsideLocked() override;
  void OutsideUnlocked(bool changed) override;
  void InputsChanged() override;

  void Start(Machine::Priority priority) override;
  void Stop() override;
  void Fill(Machine::ClockStatistics& statistics) override;

 private:
  void Run(Machine::Priority priority);
  void Wake();
  void WaitUntil(std::optional<int64_t> due, bool precisely, uint32_t seen);

  const bool runAhead_;
  std::atomic<bool> running_ = false;
  std::atomic<bool> inputsChanged_ = false;
  std::atomic<uint32_t> wakeWord_ = 0;
  std::thread thread_;
  uint64_t wakeups_ = 0;
  bool realTimePriority_ = false;
  bool memoryLocked_ = false;
};
