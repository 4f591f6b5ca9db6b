// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "platform/pc_hardware.h"

// Where each COM port sits on the PC: the UART's first register, its IRQ line on the master
// 8259, the interrupt vector of that line and the line's bit in the 8259's mask register (IMR).
struct ComPortConfig {
  uint16_t UartBase;
  uint8_t Irq;
  uint8_t IrqVector;
  uint8_t ImrBit;
};

constexpr ComPortConfig ComPortAt(uint16_t base, int irq) {
  return {base, static_cast<uint8_t>(irq), pc::IrqVector(irq), pic8259::IrqBit(irq)};
}
constexpr ComPortConfig Com1Port = ComPortAt(pc::Com1Base, pc::Com1Irq);
constexpr ComPortConfig Com2Port = ComPortAt(pc::Com2Base, pc::Com2Irq);

// ActivePort 2 is COM2; any other value keys COM1.
constexpr const ComPortConfig& ComPortOf(uint8_t activePort) {
  return activePort == 2 ? Com2Port : Com1Port;
}

// How the keyer sets its UART up: 19200 baud, 8 data bits, no parity, 1 stop bit.
constexpr uint8_t LcrEightNoneOne = uart8250::LcrWls8;
constexpr uint16_t BaudDivisor19200 = uart8250::BaudBase / 19200;
