// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

#include "platform/pc_hardware.h"

// The PC's master 8259 in fully nested mode: IRQ n goes to vector 08h + n; a request is
// delivered when it is unmasked and no request of the same or higher priority is in service.
//
// Departures from the chip: requests are levels (an IRQ line that is high when the processor
// can take it is delivered, whether or not it had an edge); the initialisation words are
// dropped, because the PC's start-up has already set the chip up.
class Pic8259 {
 public:
  static constexpr uint8_t VectorBase = pc::PicVectorBase;

  Pic8259() { Reset(); }
  void Reset();
  uint8_t Read(uint8_t offset) const;
  void Write(uint8_t offset, uint8_t value);

  void SetRequest(int irq, bool level) {
    const uint8_t bit = pic8259::IrqBit(irq);
    irr_ = level ? static_cast<uint8_t>(irr_ | bit) : static_cast<uint8_t>(irr_ & ~bit);
  }
  // The IRQ the processor would take now, if any; Acknowledge marks it in service. The
  // highest priority is the lowest IRQ: one in service makes it and all below it wait.
  std::optional<int> Deliverable() const {
    const unsigned waiting = static_cast<unsigned>(irr_ & ~imr_);
    const int first = std::countr_zero(waiting | isr_ | 0x100u);
    if (first == pic8259::IrqLines || (isr_ & pic8259::IrqBit(first))) {
      return std::nullopt;
    }
    return first;
  }
  void Acknowledge(int irq) { isr_ |= pic8259::IrqBit(irq); }
  // What the PC's default handler does with an interrupt nobody hooked: mask it and end it.
  void MaskAndEnd(int irq);

  uint8_t Isr() const { return isr_; }

 private:
  uint8_t irr_, isr_, imr_;
  bool readIsr_;
};
