// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/port_bus.h"

#include <array>
#include <cstring>
#include <mutex>

#include "platform/pc_hardware.h"

using namespace pc;

// What the lines tell; it outlives the bus while a line still holds it.
class PortBus::Watch final : public LineWatch {
 public:
  explicit Watch(PortBus* bus) : bus_(bus) {}
  void InputsChanged() override {
    std::lock_guard guard(mutex_);
    if (bus_ && bus_->clock_) {
      bus_->clock_->InputsChanged();
    }
  }
  void Detach() {
    std::lock_guard guard(mutex_);
    bus_ = nullptr;
  }

 private:
  std::mutex mutex_;
  PortBus* bus_;
};

PortBus::PortBus() : watch_(std::make_shared<Watch>(this)) {
  devices_.Com1.ConnectLine(&ports_.Lines[0]);
  devices_.Com2.ConnectLine(&ports_.Lines[1]);
  devices_.Speaker.ConnectSideTone(&ports_.Tone);
  ports_.Drop();
}

PortBus::~PortBus() {
  DisconnectLines();
}

void PortBus::LockFromOutside() {
  contenders_.fetch_add(1, std::memory_order_relaxed);
  lock_.Take();
  contenders_.fetch_sub(1, std::memory_order_relaxed);
  if (clock_) {
    clock_->OutsideLocked();
  }
}

// Only the outermost hold comes here (a nested one only counts, inline).
void PortBus::UnlockOutermost() {
  if (asClock_) {
    return;  // an unmatched STI inside the clock's own hold
  }
  // What this hold changed goes out as one change, due now.
  ports_.Deliver(LineEdge::DueNow);
  lock_.Release();
  if (clock_) {
    clock_->OutsideUnlocked();
  }
}

void PortBus::LockForClock() {
  lock_.Take();
  asClock_ = true;
}

void PortBus::UnlockForClock() {
  asClock_ = false;
  lock_.Release();
}

uint8_t PortBus::In(uint16_t port) {
  const std::unique_lock guard = HoldForAccess();
  SetAccessTime();
  uint8_t value = 0xFF;  // unclaimed ports float high
  if (Uart8250* uart = UartAt(port)) {
    value = uart->Read(static_cast<uint8_t>(port & uart8250::UartIndexMask));
  } else if (port == PicCommandPort || port == PicImrPort) {
    SyncRequests();
    value = devices_.Pic.Read(static_cast<uint8_t>(port - PicBase));
  } else if (port == pit8254::PitChannel2Port || port == pit8254::SystemControlPort) {
    value = devices_.Speaker.Read(port);
  }
  return value;
}

void PortBus::Out(uint16_t port, uint8_t value) {
  const std::unique_lock guard = HoldForAccess();
  SetAccessTime();
  if (Uart8250* uart = UartAt(port)) {
    uart->Write(static_cast<uint8_t>(port & uart8250::UartIndexMask), value);
  } else if (port == PicCommandPort || port == PicImrPort) {
    devices_.Pic.Write(static_cast<uint8_t>(port - PicBase), value);
  } else if (port == pit8254::PitChannel2Port || port == pit8254::PitControlPort ||
             port == pit8254::SystemControlPort) {
    devices_.Speaker.Write(port, value);
  }
}

void PortBus::SetVector(uint8_t vector, std::function<void()> handler) {
  std::lock_guard guard(*this);
  if (vector >= PicVectorBase && vector < PicVectorBase + pic8259::IrqLines) {
    vectors_[vector - PicVectorBase] = std::move(handler);
  }
}

void PortBus::ConnectLine(int com, ModemLine& line) {
  if (com != 1 && com != 2) {
    return;
  }
  LinePort& port = ports_.Lines[static_cast<size_t>(com - 1)];
  {
    std::lock_guard guard(*this);
    SetAccessTime();
    port.Connect(&line);
    UartOf(com)->ConnectLine(&port);
  }
  line.WatchInputs(watch_);  // its input changes bring the machine up to the present
}

void PortBus::DisconnectLines() {
  watch_->Detach();
}

void PortBus::ConnectSideTone(SideTone& tone) {
  std::lock_guard guard(*this);
  SetAccessTime();
  ports_.Tone.Connect(&tone);
  devices_.Speaker.ConnectSideTone(&ports_.Tone);
}

void PortBus::ConnectOutput(MachineOutput& output) {
  std::lock_guard guard(*this);
  ports_.Emitted.Connect(&output);
}

void PortBus::AddHandlerState(void* bytes, size_t size) {
  std::lock_guard guard(*this);
  handlerState_.push_back({static_cast<std::byte*>(bytes), size});
  handlerBytes_ += size;
  savedHandlerState_.resize(SavedStates * handlerBytes_);
}

void PortBus::Emit(uint64_t token) {
  std::lock_guard guard(*this);
  SetAccessTime();
  ports_.Emitted.Emit(token, devices_.Time.Now);
}

uint64_t PortBus::CharacterTimes(int com) {
  std::lock_guard guard(*this);
  const Uart8250* uart = UartOf(com);
  return uart ? uart->CharacterTimes() : 0;
}

int64_t PortBus::Now() {
  if (lock_.HeldByCaller() && inEvent_) {
    return devices_.Time.Now;
  }
  return clock_ ? clock_->OutsideNow() : devices_.Time.Now;
}

std::optional<int64_t> PortBus::NextEvent() const {
  std::optional<int64_t> next;
  for (const Uart8250* uart : {&devices_.Com1, &devices_.Com2}) {
    if (auto time = uart->NextEvent(); time && (!next || *time < *next)) {
      next = time;
    }
  }
  return next;
}

bool PortBus::InterruptPending() {
  SyncRequests();
  return !inHandler_ && devices_.Pic.Deliverable().has_value();
}

void PortBus::RunEvent(int64_t time) {
  inEvent_ = true;
  devices_.Time.Now = time;
  for (Uart8250* uart : {&devices_.Com1, &devices_.Com2}) {
    if (auto due = uart->NextEvent(); due && *due <= time) {
      uart->RunEvent();
    }
  }
  ++events_;
  DeliverInterrupts();
  EndOfEvent();
}

void PortBus::RunInterrupts(int64_t time) {
  inEvent_ = true;
  devices_.Time.Now = time;
  DeliverInterrupts();
  EndOfEvent();
}

void PortBus::EndOfEvent() {
  inEvent_ = false;
  if (!planning_) {
    DeliverPorts(devices_.Time.Now);
  }
}

void PortBus::DeliverPorts(int64_t time) {
  // The clock is asked only when an edge goes out: most events change no line.
  const bool edge = ports_.Lines[0].ChangeAt() || ports_.Lines[1].ChangeAt();
  ports_.Deliver(edge && clock_ ? clock_->EdgeDueNs(time) : LineEdge::DueNow);
}

void PortBus::Save(size_t slot) {
  saved_[slot] = devices_;
  std::byte* to = savedHandlerState_.data() + slot * handlerBytes_;
  for (std::span<std::byte> state : handlerState_) {
    std::memcpy(to, state.data(), state.size());
    to += state.size();
  }
}

void PortBus::Restore(size_t slot) {
  devices_ = saved_[slot];
  const std::byte* from = savedHandlerState_.data() + slot * handlerBytes_;
  for (std::span<std::byte> state : handlerState_) {
    std::memcpy(state.data(), from, state.size());
    from += state.size();
  }
}

void PortBus::Delay(int64_t ns) {
  devices_.Com1.Delay(ns);
  devices_.Com2.Delay(ns);
}

int PortBus::RunningComs() const {
  return (devices_.Com1.NextEvent() ? 1 : 0) | (devices_.Com2.NextEvent() ? 2 : 0);
}

int64_t PortBus::CharacterNs(int com) const {
  const Uart8250* uart = UartOf(com);
  return uart ? uart->CharacterNs() : 0;
}

Uart8250* PortBus::UartAt(uint16_t port) {
  if (port >= Com1Base && port < Com1Base + uart8250::UartRegisters)
    return &devices_.Com1;
  if (port >= Com2Base && port < Com2Base + uart8250::UartRegisters)
    return &devices_.Com2;
  return nullptr;
}

Uart8250* PortBus::UartOf(int com) {
  return com == 1 ? &devices_.Com1 : com == 2 ? &devices_.Com2 : nullptr;
}

const Uart8250* PortBus::UartOf(int com) const {
  return com == 1 ? &devices_.Com1 : com == 2 ? &devices_.Com2 : nullptr;
}

// Port accesses from outside the clock's events happen at the clock's present; inside an event
// (an interrupt handler) they happen at the event's time, on the UART's own timeline.
void PortBus::SetAccessTime() {
  if (!inEvent_ && clock_) {
    devices_.Time.Now = clock_->OutsideNow();
  }
}

// The UARTs' interrupt lines are levels: whatever asks the PIC first brings its requests to the
// lines as they stand, rather than every access that might have moved them.
void PortBus::SyncRequests() {
  devices_.Pic.SetRequest(Com1Irq, devices_.Com1.InterruptLine());
  devices_.Pic.SetRequest(Com2Irq, devices_.Com2.InterruptLine());
}

// The processor takes every interrupt the PIC lets through, one handler at a time; handlers
// are not nested.
void PortBus::DeliverInterrupts() {
  if (inHandler_) {
    return;
  }
  while (true) {
    SyncRequests();
    const std::optional<int> irq = devices_.Pic.Deliverable();
    if (!irq) {
      break;
    }
    std::function<void()>& handler = vectors_[*irq];
    if (!handler) {
      devices_.Pic.MaskAndEnd(*irq);
      continue;
    }
    devices_.Pic.Acknowledge(*irq);
    inHandler_ = true;
    handler();
    inHandler_ = false;
  }
}
