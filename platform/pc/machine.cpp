// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/machine.h"

#include "platform/pc/every_tick_clock.h"
#include "platform/pc/machine_clock.h"
#include "platform/pc/port_bus.h"
#include "platform/pc/real_time_clock.h"
#include "platform/pc/run_ahead_clock.h"
#include "platform/pc/virtual_clock.h"

// The port bus and the clock that runs it.
class Machine::Core {
 public:
  // Two independent choices: the stepping picks the schedule, the time source picks the clock that
  // takes ownership of it, so either schedule can run under either clock.
  Core(TimeSource time, Stepping stepping) {
    std::unique_ptr<Schedule> schedule;
    if (stepping == Stepping::RunAhead) {
      schedule = std::make_unique<RunAheadSchedule>(Bus);
    } else {
      schedule = std::make_unique<EveryTickSchedule>(Bus);
    }
    if (time == TimeSource::Real) {
      Clock = std::make_unique<RealTimeClock>(Bus, std::move(schedule));
    } else {
      Clock = std::make_unique<VirtualClock>(Bus, std::move(schedule));
    }
    Bus.SetClock(Clock.get());
  }
  // The clock is stopped before the lines are disconnected, so that it no longer steps the bus
  // meanwhile. The bus gives up its pointer to the clock before the members are destroyed.
  ~Core() {
    Clock->Stop();
    Bus.DisconnectLines();
    Bus.SetClock(nullptr);
  }

  // Declared before Clock and so destroyed after it: the schedule inside the clock refers to this
  // bus until its own end.
  PortBus Bus;
  std::unique_ptr<MachineClock> Clock;
};

Machine::Machine(TimeSource time, Stepping stepping)
    : core_(std::make_unique<Core>(time, stepping)) {}
Machine::~Machine() = default;
PortIo& Machine::Io() {
  return core_->Bus;
}
void Machine::SetInterruptVector(uint8_t vector, std::function<void()> handler) {
  core_->Bus.SetVector(vector, std::move(handler));
}
void Machine::ConnectLine(int com, ModemLine& line) {
  core_->Bus.ConnectLine(com, line);
}
void Machine::ConnectSideTone(SideTone& tone) {
  core_->Bus.ConnectSideTone(tone);
}
void Machine::ConnectOutput(MachineOutput& output) {
  core_->Bus.ConnectOutput(output);
}
void Machine::AddHandlerState(void* bytes, size_t size) {
  core_->Bus.AddHandlerState(bytes, size);
}
void Machine::Emit(uint64_t token) {
  core_->Bus.Emit(token);
}
void Machine::Start(Priority priority) {
  core_->Clock->Start(priority);
}
void Machine::Stop() {
  core_->Clock->Stop();
}
// The clock takes a plain count of nanoseconds: a span of 2 ms arrives as 2000000.
void Machine::RunFor(std::chrono::nanoseconds span) {
  core_->Clock->RunFor(span.count());
}
void Machine::SkipFor(std::chrono::nanoseconds span) {
  core_->Clock->SkipFor(span.count());
}
std::chrono::nanoseconds Machine::Now() const {
  return std::chrono::nanoseconds(core_->Bus.Now());
}
uint64_t Machine::CharacterTimes(int com) const {
  return core_->Bus.CharacterTimes(com);
}
Machine::ClockStatistics Machine::Statistics() const {
  ClockStatistics statistics;
  // Held across all the reads, Fill included, so that the event count, the origin and the clock's
  // own figures are taken under one hold of the lock.
  core_->Bus.LockForClock();
  statistics.Events = core_->Bus.EventsRun();
  statistics.TimelineOrigin = core_->Bus.TimelineOrigin();
  core_->Clock->Fill(statistics);
  core_->Bus.UnlockForClock();
  return statistics;
}
