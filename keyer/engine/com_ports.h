#pragma once

#include <cstdint>

// Where each COM port sits on the PC: the UART's first register, its IRQ line on the master
// 8259, the interrupt vector of that line and the line's bit in the 8259's mask register (IMR).
struct ComPortConfig {
  uint16_t UartBase;
  uint8_t Irq;
  uint8_t IrqVector;
  uint8_t ImrBit;
};

constexpr ComPortConfig Com1Port{0x3F8, 4, 0x0C, 0x10};
constexpr ComPortConfig Com2Port{0x2F8, 3, 0x0B, 0x08};

// ActivePort 2 is COM2; any other value keys COM1.
constexpr const ComPortConfig& ComPortOf(uint8_t activePort) {
  return activePort == 2 ? Com2Port : Com1Port;
}

// The UART registers, as indices into KeyerState::UartPort.
enum UartRegister : int {
  UartRbr = 0,  // read: receiver buffer
  UartThr = 0,  // write: transmitter holding register
  UartDll = 0,  // divisor latch low byte while LCR.DLAB is set
  UartIer = 1,  // interrupt enable register
  UartDlm = 1,  // divisor latch high byte while LCR.DLAB is set
  UartIir = 2,  // interrupt identification register
  UartLcr = 3,  // line control register
  UartMcr = 4,  // modem control register
  UartLsr = 5,  // line status register
  UartMsr = 6,  // modem status register
};

constexpr uint8_t LcrDlab = 0x80;          // LCR.DLAB: divisor latch access
constexpr uint8_t LcrEightNoneOne = 0x03;  // LCR: 8 data bits, no parity, 1 stop bit
constexpr uint8_t IerEtbei = 0x02;         // IER.ETBEI: interrupt on transmitter holding empty
constexpr uint16_t BaudDivisor19200 = 6;   // 115200 / 6 from the 1.8432 MHz clock

constexpr uint8_t MsrDsr = 0x20;  // MSR.DSR: the dot contact, closed when 0
constexpr uint8_t MsrDcd = 0x80;  // MSR.DCD: the dash contact, closed when 0

// The master 8259 interrupt controller.
constexpr uint16_t PicCommandPort = 0x20;
constexpr uint16_t PicImrPort = 0x21;
constexpr uint8_t PicEoi = 0x20;  // OCW2: end of interrupt for the level in service
