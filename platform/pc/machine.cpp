#include "platform/pc/machine.h"

#include <linux/futex.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/line/modem_line.h"
#include "platform/pc/interrupt_lock.h"
#include "platform/pc/pic_8259.h"
#include "platform/pc/speaker_timer.h"
#include "platform/pc/timeline.h"
#include "platform/pc/uart_8250.h"
#include "platform/sound/side_tone.h"

namespace {

constexpr uint16_t PicBase = 0x20;
constexpr uint16_t Com1Base = 0x3F8;
constexpr uint16_t Com2Base = 0x2F8;
constexpr int Com1Irq = 4;
constexpr int Com2Irq = 3;
constexpr int ClockPriority = 80;  // SCHED_FIFO priority of the clock thread

// Stack of every thread the program starts. The deepest are the tick and the threads that
// serve sockets, devices and the sound card, each a few kilobytes with 16 KiB buffers at most.
constexpr size_t ThreadStackBytes = 256 * 1024;

int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

// Everything of the machine behind its interrupt lock: the devices, the vectors and the clock.
class Machine::Core : public PortIo {
 public:
  explicit Core(ClockKind kind)
      : kind_(kind), com1_(timeline_), com2_(timeline_), speaker_(timeline_) {
    if (kind_ == ClockKind::Virtual) {
      timeline_.Now = 0;
    }
  }

  ~Core() { StopClock(); }

  uint8_t In(uint16_t port) override {
    std::lock_guard guard(*this);
    SetAccessTime();
    uint8_t value = 0xFF;  // unclaimed ports float high
    if (port == PicBase || port == PicBase + 1) {
      value = pic_.Read(static_cast<uint8_t>(port - PicBase));
    } else if (port == pit8254::PitChannel2Port || port == pit8254::SystemControlPort) {
      value = speaker_.Read(port);
    } else if (Uart8250* uart = UartAt(port)) {
      value = uart->Read(static_cast<uint8_t>(port & 7));
    }
    AfterAccess();
    return value;
  }

  void Out(uint16_t port, uint8_t value) override {
    std::lock_guard guard(*this);
    SetAccessTime();
    if (port == PicBase || port == PicBase + 1) {
      pic_.Write(static_cast<uint8_t>(port - PicBase), value);
    } else if (port == pit8254::PitChannel2Port || port == pit8254::PitControlPort ||
               port == pit8254::SystemControlPort) {
      speaker_.Write(port, value);
    } else if (Uart8250* uart = UartAt(port)) {
      uart->Write(static_cast<uint8_t>(port & 7), value);
    }
    AfterAccess();
  }

  void DisableInterrupts() override { lock(); }
  void EnableInterrupts() override { unlock(); }

  // BasicLockable, so that std::lock_guard takes the interrupt lock.
  void lock() { lock_.lock(); }
  void unlock() {
    if (!lock_.HeldByCaller()) {
      return;
    }
    bool wake = lock_.Depth() == 1 && changed_ && !onClockThread_ && kind_ == ClockKind::RealTime;
    if (lock_.Depth() == 1) {
      changed_ = false;
    }
    lock_.unlock();
    if (wake) {
      WakeClock();
    }
  }

  void SetVector(uint8_t vector, std::function<void()> handler) {
    std::lock_guard guard(*this);
    if (vector >= Pic8259::VectorBase && vector < Pic8259::VectorBase + 8) {
      vectors_[vector - Pic8259::VectorBase] = std::move(handler);
    }
  }

  void ConnectLine(int com, ModemLine& line) {
    std::lock_guard guard(*this);
    SetAccessTime();
    if (Uart8250* uart = UartOf(com)) {
      uart->ConnectLine(&line);
    }
    AfterAccess();
  }

  void ConnectSideTone(SideTone& tone) {
    std::lock_guard guard(*this);
    SetAccessTime();
    speaker_.ConnectSideTone(&tone);
  }

  void ConnectOutput(MachineOutput& output) {
    std::lock_guard guard(*this);
    output_ = &output;
  }

  void AddHandlerState(void* bytes, size_t size) {
    std::lock_guard guard(*this);
    handlerState_.push_back({static_cast<std::byte*>(bytes), size});
  }

  void Emit(uint64_t token) {
    std::lock_guard guard(*this);
    if (output_) {
      output_->Deliver(token, std::chrono::nanoseconds(timeline_.Now));
    }
  }

  void RunFor(int64_t span) {
    std::lock_guard guard(*this);
    if (kind_ != ClockKind::Virtual) {
      return;
    }
    int64_t end = timeline_.Now + span;
    DeliverInterrupts();
    while (true) {
      auto next = NextEvent();
      if (!next || next->time > end) {
        break;
      }
      timeline_.Now = std::max(timeline_.Now, next->time);
      RunEvent(*next->uart);
    }
    timeline_.Now = end;
  }

  void StartClock(Priority priority) {
    std::lock_guard guard(*this);
    if (kind_ != ClockKind::RealTime || clock_.joinable()) {
      return;
    }
    running_ = true;
    clock_ = std::thread([this, priority] { ClockThread(priority); });
    // What the process has mapped now, the clock thread's stack with it, is locked and faulted
    // in before the clock runs anything (it waits for the interrupt lock held here). Later
    // mappings stay unlocked: the tick touches none of them, and no later stack or heap growth
    // can then fail against the locked-memory limit.
    statistics_.MemoryLocked =
        priority == Priority::RealTimeWhenAllowed && mlockall(MCL_CURRENT) == 0;
  }

  void StopClock() {
    {
      std::lock_guard guard(*this);
      if (!clock_.joinable()) {
        return;
      }
      running_ = false;
      changed_ = true;
    }
    WakeClock();
    clock_.join();
  }

  int64_t Now() {
    std::lock_guard guard(*this);
    if (kind_ == ClockKind::Virtual || inEvent_) {
      return timeline_.Now;
    }
    return MonotonicNs();
  }

  uint64_t CharacterTimes(int com) {
    std::lock_guard guard(*this);
    Uart8250* uart = UartOf(com);
    return uart ? uart->CharacterTimes() : 0;
  }

  ClockStatistics Statistics() {
    std::lock_guard guard(*this);
    return statistics_;
  }

 private:
  struct Event {
    int64_t time;
    Uart8250* uart;
  };

  Uart8250* UartAt(uint16_t port) {
    if (port >= Com1Base && port < Com1Base + 8)
      return &com1_;
    if (port >= Com2Base && port < Com2Base + 8)
      return &com2_;
    return nullptr;
  }
  Uart8250* UartOf(int com) { return com == 1 ? &com1_ : com == 2 ? &com2_ : nullptr; }

  // Port accesses from outside the clock's events happen at the current time; inside an event
  // (an interrupt handler) they happen at the event's time, on the UART's own timeline.
  void SetAccessTime() {
    if (kind_ == ClockKind::RealTime && !inEvent_) {
      timeline_.Now = MonotonicNs();
    }
  }

  // Every change of device state ends here: the UARTs' interrupt lines go to the PIC, and the
  // clock is told to look again.
  void AfterAccess() {
    pic_.SetRequest(Com1Irq, com1_.InterruptLine());
    pic_.SetRequest(Com2Irq, com2_.InterruptLine());
    changed_ = true;
  }

  std::optional<Event> NextEvent() {
    std::optional<Event> next;
    for (Uart8250* uart : {&com1_, &com2_}) {
      if (auto time = uart->NextEvent(); time && (!next || *time < next->time)) {
        next = Event{*time, uart};
      }
    }
    return next;
  }

  void RunEvent(Uart8250& uart) {
    uart.RunEvent();
    AfterAccess();
    ++statistics_.Events;
    DeliverInterrupts();
  }

  // The processor takes every interrupt the PIC lets through, one handler at a time; handlers
  // are not nested.
  void DeliverInterrupts() {
    if (inHandler_) {
      return;
    }
    while (auto irq = pic_.Deliverable()) {
      std::function<void()>& handler = vectors_[*irq];
      if (!handler) {
        pic_.MaskAndEnd(*irq);
        continue;
      }
      pic_.Acknowledge(*irq);
      inHandler_ = true;
      handler();
      inHandler_ = false;
    }
  }

  void WakeClock() {
    wakeWord_.fetch_add(1, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&wakeWord_), FUTEX_WAKE_PRIVATE, INT_MAX,
            nullptr, nullptr, 0);
  }

  void WaitUntil(std::optional<int64_t> deadline, uint32_t seen) {
    timespec until{};
    timespec* timeout = nullptr;
    if (deadline) {
      until.tv_sec = *deadline / 1'000'000'000;
      until.tv_nsec = *deadline % 1'000'000'000;
      timeout = &until;
    }
    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline, and any WakeClock ends it.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&wakeWord_),
            FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, seen, timeout, nullptr, FUTEX_BITSET_MATCH_ANY);
  }

  void TakeRealTimePriority(Priority priority) {
    prctl(PR_SET_TIMERSLACK, 1UL);
    if (priority != Priority::RealTimeWhenAllowed) {
      return;
    }
    sched_param parameter{};
    parameter.sched_priority = ClockPriority;
    bool fifo = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
    std::lock_guard guard(*this);
    statistics_.RealTimePriority = fifo;
  }

  void ClockThread(Priority priority) {
    TakeRealTimePriority(priority);
    std::unique_lock guard(*this);
    onClockThread_ = true;
    while (running_) {
      int64_t now = MonotonicNs();
      auto next = NextEvent();
      if (next && next->time <= now) {
        // Late events run back to back, so the tick count keeps step with wall time.
        if (now - next->time >= next->uart->CharacterNs()) {
          ++statistics_.MissedDeadlines;
        }
        inEvent_ = true;
        timeline_.Now = next->time;
        RunEvent(*next->uart);
        inEvent_ = false;
        continue;
      }
      if (pic_.Deliverable() && !inHandler_) {
        timeline_.Now = now;
        inEvent_ = true;
        DeliverInterrupts();
        inEvent_ = false;
        continue;
      }
      // Everything changed so far is taken into account; only later changes wake the clock.
      changed_ = false;
      uint32_t seen = wakeWord_.load(std::memory_order_acquire);
      std::optional<int64_t> deadline;
      if (next)
        deadline = next->time;
      onClockThread_ = false;
      guard.unlock();
      WaitUntil(deadline, seen);
      guard.lock();
      onClockThread_ = true;
    }
    onClockThread_ = false;
  }

  ClockKind kind_;
  InterruptLock lock_;
  Timeline timeline_;
  Uart8250 com1_;
  Uart8250 com2_;
  Pic8259 pic_;
  SpeakerTimer speaker_;
  std::function<void()> vectors_[8];
  MachineOutput* output_ = nullptr;
  std::vector<std::span<std::byte>> handlerState_;

  bool inEvent_ = false;
  bool inHandler_ = false;
  bool changed_ = false;
  bool onClockThread_ = false;
  bool running_ = false;
  std::atomic<uint32_t> wakeWord_ = 0;
  std::thread clock_;
  ClockStatistics statistics_;
};

void PrepareMemoryLocking() {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) == 0) {
    // std::thread creates its threads with the default attributes.
    pthread_attr_setstacksize(&attributes, ThreadStackBytes);
    pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
  }
  // The tick never allocates, and the other threads seldom do: one arena is enough.
  mallopt(M_ARENA_MAX, 1);
}

Machine::Machine(ClockKind clock) : core_(std::make_unique<Core>(clock)) {}
Machine::~Machine() {
  core_->StopClock();
}
PortIo& Machine::Io() {
  return *core_;
}
void Machine::SetInterruptVector(uint8_t vector, std::function<void()> handler) {
  core_->SetVector(vector, std::move(handler));
}
void Machine::ConnectLine(int com, ModemLine& line) {
  core_->ConnectLine(com, line);
}
void Machine::ConnectSideTone(SideTone& tone) {
  core_->ConnectSideTone(tone);
}
void Machine::ConnectOutput(MachineOutput& output) {
  core_->ConnectOutput(output);
}
void Machine::AddHandlerState(void* bytes, size_t size) {
  core_->AddHandlerState(bytes, size);
}
void Machine::Emit(uint64_t token) {
  core_->Emit(token);
}
void Machine::Start(Priority priority) {
  core_->StartClock(priority);
}
void Machine::Stop() {
  core_->StopClock();
}
void Machine::RunFor(std::chrono::nanoseconds span) {
  core_->RunFor(span.count());
}
std::chrono::nanoseconds Machine::Now() const {
  return std::chrono::nanoseconds(core_->Now());
}
uint64_t Machine::CharacterTimes(int com) const {
  return core_->CharacterTimes(com);
}
Machine::ClockStatistics Machine::Statistics() const {
  return core_->Statistics();
}
