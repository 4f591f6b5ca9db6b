// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/pic_8259.h"

using namespace pic8259;

void Pic8259::Reset() {
  irr_ = 0;
  isr_ = 0;
  // As the PC's start-up leaves it: timer, keyboard and the cascade unmasked, the rest masked.
  imr_ = static_cast<uint8_t>(
      ~(IrqBit(pc::TimerIrq) | IrqBit(pc::KeyboardIrq) | IrqBit(pc::CascadeIrq)));
  readIsr_ = false;
}

uint8_t Pic8259::Read(uint8_t offset) const {
  if (offset == PicData) {
    return imr_;
  }
  return readIsr_ ? isr_ : irr_;
}

void Pic8259::Write(uint8_t offset, uint8_t value) {
  if (offset == PicData) {
    imr_ = value;
    return;
  }
  if (value & PicIcw1) {
    return;  // initialisation is not modelled (see the class comment)
  }
  if (value & PicOcw3) {
    if (value & Ocw3ReadRegister) {
      readIsr_ = (value & Ocw3ReadIsr) != 0;
    }
    return;
  }
  if (value == PicEoi) {
    // Non-specific end of interrupt: the highest-priority IRQ in service, the lowest, ends.
    isr_ &= static_cast<uint8_t>(isr_ - 1);
  } else if ((value & ~Ocw2Level) == PicSpecificEoi) {
    isr_ &= static_cast<uint8_t>(~IrqBit(value & Ocw2Level));
  }
  // Priority rotation commands are not used on the PC and are dropped.
}

void Pic8259::MaskAndEnd(int irq) {
  uint8_t bit = IrqBit(irq);
  imr_ |= bit;
  isr_ &= static_cast<uint8_t>(~bit);
}
