// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The PC's hardware map as the datasheets and the PC's technical reference name it: where the
// chips sit on the I/O bus, which IRQ lines they use, their register indices and their bits.
// Constants only, so that the keyer's engine and the emulated chips read the same map and the
// engine stays pure logic.

// 8250 UART (INS8250 / 16450).
namespace uart8250 {

// Register indices (offsets from the port base). RBR and THR share index 0, IER index 1; with
// LCR.DLAB set the two indices reach the divisor latch (DLL, DLM) instead.
constexpr uint8_t UartRbr = 0;        // receiver buffer (read)
constexpr uint8_t UartThr = 0;        // transmitter holding register (write)
constexpr uint8_t UartDll = 0;        // divisor latch, low byte
constexpr uint8_t UartIer = 1;        // interrupt enable
constexpr uint8_t UartDlm = 1;        // divisor latch, high byte
constexpr uint8_t UartIir = 2;        // interrupt identification (read)
constexpr uint8_t UartLcr = 3;        // line control
constexpr uint8_t UartMcr = 4;        // modem control
constexpr uint8_t UartLsr = 5;        // line status
constexpr uint8_t UartMsr = 6;        // modem status
constexpr uint8_t UartScr = 7;        // scratch
constexpr uint8_t UartRegisters = 8;  // a UART takes eight ports from its base
constexpr uint8_t UartIndexMask = UartRegisters - 1;

// The divisor latch divides the 1.8432 MHz clock by 16: baud = BaudBase / divisor.
constexpr uint32_t BaudBase = 115200;

// IER bits; the upper four read 0.
constexpr uint8_t IerErbfi = 0x01;  // received data available
constexpr uint8_t IerEtbei = 0x02;  // transmitter holding register empty
constexpr uint8_t IerElsi = 0x04;   // receiver line status
constexpr uint8_t IerEdssi = 0x08;  // modem status
constexpr uint8_t IerBits = IerErbfi | IerEtbei | IerElsi | IerEdssi;

// IIR values (bit 0 set = no interrupt pending).
constexpr uint8_t IirNoInterrupt = 0x01;
constexpr uint8_t IirLineStatus = 0x06;
constexpr uint8_t IirReceivedData = 0x04;
constexpr uint8_t IirThre = 0x02;
constexpr uint8_t IirModemStatus = 0x00;

// LCR bits.
constexpr uint8_t LcrWls = 0x03;   // word length select: 5 + value data bits
constexpr uint8_t LcrWls8 = 0x03;  //   8 data bits
constexpr uint8_t LcrStb = 0x04;   // 2 stop bits (1.5 with 5 data bits)
constexpr uint8_t LcrPen = 0x08;   // parity enable
constexpr uint8_t LcrDlab = 0x80;  // divisor latch access

// MCR bits; the upper three read 0.
constexpr uint8_t McrDtr = 0x01;
constexpr uint8_t McrRts = 0x02;
constexpr uint8_t McrOut1 = 0x04;
constexpr uint8_t McrOut2 = 0x08;  // gates the interrupt line on the PC
constexpr uint8_t McrLoop = 0x10;
constexpr uint8_t McrBits = McrDtr | McrRts | McrOut1 | McrOut2 | McrLoop;

// LSR bits.
constexpr uint8_t LsrDr = 0x01;
constexpr uint8_t LsrOe = 0x02;
constexpr uint8_t LsrPe = 0x04;
constexpr uint8_t LsrFe = 0x08;
constexpr uint8_t LsrBi = 0x10;
constexpr uint8_t LsrThre = 0x20;  // transmitter holding register empty
constexpr uint8_t LsrTemt = 0x40;  // transmitter (holding and shift register) empty
constexpr uint8_t LsrErrors = LsrOe | LsrPe | LsrFe | LsrBi;

// MSR bits: the deltas below, the lines' states above.
constexpr uint8_t MsrDcts = 0x01;  // delta CTS
constexpr uint8_t MsrDdsr = 0x02;  // delta DSR
constexpr uint8_t MsrTeri = 0x04;  // trailing edge of RI
constexpr uint8_t MsrDdcd = 0x08;  // delta DCD
constexpr uint8_t MsrDeltas = MsrDcts | MsrDdsr | MsrTeri | MsrDdcd;
constexpr uint8_t MsrCts = 0x10;
constexpr uint8_t MsrDsr = 0x20;
constexpr uint8_t MsrRi = 0x40;
constexpr uint8_t MsrDcd = 0x80;

}  // namespace uart8250

// 8259 programmable interrupt controller (the PC's master).
namespace pic8259 {

// Offsets from the base port.
constexpr uint8_t PicCommand = 0;  // OCW2/OCW3 (write), IRR or ISR (read)
constexpr uint8_t PicData = 1;     // IMR

constexpr uint8_t IrqLines = 8;

constexpr uint8_t PicEoi = 0x20;            // OCW2: non-specific end of interrupt
constexpr uint8_t PicSpecificEoi = 0x60;    // OCW2: specific end of interrupt, IRQ in bits 0-2
constexpr uint8_t Ocw2Level = 0x07;         // OCW2: the IRQ level a specific command names
constexpr uint8_t PicIcw1 = 0x10;           // bit 4 of a command: initialisation word 1
constexpr uint8_t PicOcw3 = 0x08;           // bit 3 of a command (bit 4 clear): OCW3
constexpr uint8_t Ocw3ReadRegister = 0x02;  // OCW3: select the register the command port reads
constexpr uint8_t Ocw3ReadIsr = 0x01;       //   ... ISR when set, IRR when clear

// The line's bit in IRR, ISR and IMR.
constexpr uint8_t IrqBit(int irq) {
  return static_cast<uint8_t>(1u << irq);
}

}  // namespace pic8259

// 8253/8254 timer channel 2 and the speaker bits of the PC's system control port, at their
// ports on the PC.
namespace pit8254 {

constexpr uint16_t PitChannel2Port = 0x42;
constexpr uint16_t PitControlPort = 0x43;
constexpr uint16_t SystemControlPort = 0x61;  // port B of the PC's 8255

constexpr uint32_t PitClockHz = 1193180;  // the timer's input clock

// Control word: counter select (bits 6-7), read/load access (bits 4-5), mode, binary or BCD.
constexpr int PitSelectShift = 6;
constexpr int PitAccessShift = 4;
constexpr uint8_t PitAccessMask = 0x03;
constexpr uint8_t PitAccessLatch = 0;    // latch the count
constexpr uint8_t PitAccessLow = 1;      // low byte only
constexpr uint8_t PitAccessHigh = 2;     // high byte only
constexpr uint8_t PitAccessLowHigh = 3;  // low byte, then high byte
constexpr uint8_t PitChannel2 = 2;
// Channel 2, low byte then high byte, mode 3 (square wave), binary.
constexpr uint8_t Channel2SquareWave = 0xB6;

// System control port bits.
constexpr uint8_t Port61Gate2 = 0x01;    // timer channel 2 gate
constexpr uint8_t Port61Speaker = 0x02;  // speaker data enable
constexpr uint8_t Port61SpeakerGates = Port61Gate2 | Port61Speaker;
constexpr uint8_t Port61Control = 0x0F;  // the bits that read back; the status bits read 0 here

}  // namespace pit8254

// How the PC wires the chips: I/O addresses and IRQ lines.
namespace pc {

constexpr uint16_t PicBase = 0x20;
constexpr uint16_t PicCommandPort = PicBase + pic8259::PicCommand;
constexpr uint16_t PicImrPort = PicBase + pic8259::PicData;
constexpr uint8_t PicVectorBase = 0x08;  // IRQ n goes to vector 08h + n

constexpr uint16_t Com1Base = 0x3F8;
constexpr uint16_t Com2Base = 0x2F8;

constexpr int TimerIrq = 0;
constexpr int KeyboardIrq = 1;
constexpr int CascadeIrq = 2;  // the slave 8259
constexpr int Com2Irq = 3;
constexpr int Com1Irq = 4;

constexpr uint8_t IrqVector(int irq) {
  return static_cast<uint8_t>(PicVectorBase + irq);
}

}  // namespace pc
