#pragma once

#include <cstdint>
#include <optional>

#include "platform/line/modem_line.h"
#include "platform/pc/timeline.h"

// Register indices and bits, by their datasheet names.
namespace uart8250 {

// Register indices (offsets from the port base).
constexpr uint8_t UartRbr = 0;  // receiver buffer (read), THR (write); DLL with LCR.DLAB
constexpr uint8_t UartThr = 0;
constexpr uint8_t UartDll = 0;
constexpr uint8_t UartIer = 1;  // interrupt enable; DLM with LCR.DLAB
constexpr uint8_t UartDlm = 1;
constexpr uint8_t UartIir = 2;  // interrupt identification (read)
constexpr uint8_t UartLcr = 3;
constexpr uint8_t UartMcr = 4;
constexpr uint8_t UartLsr = 5;
constexpr uint8_t UartMsr = 6;
constexpr uint8_t UartScr = 7;

// IER bits.
constexpr uint8_t IerErbfi = 0x01;  // received data available
constexpr uint8_t IerEtbei = 0x02;  // transmitter holding register empty
constexpr uint8_t IerElsi = 0x04;   // receiver line status
constexpr uint8_t IerEdssi = 0x08;  // modem status

// IIR values (bit 0 set = no interrupt pending).
constexpr uint8_t IirNoInterrupt = 0x01;
constexpr uint8_t IirLineStatus = 0x06;
constexpr uint8_t IirReceivedData = 0x04;
constexpr uint8_t IirThre = 0x02;
constexpr uint8_t IirModemStatus = 0x00;

// LCR bits.
constexpr uint8_t LcrWls = 0x03;   // word length select: 5 + value data bits
constexpr uint8_t LcrStb = 0x04;   // 2 stop bits (1.5 with 5 data bits)
constexpr uint8_t LcrPen = 0x08;   // parity enable
constexpr uint8_t LcrDlab = 0x80;  // divisor latch access

// MCR bits.
constexpr uint8_t McrDtr = 0x01;
constexpr uint8_t McrRts = 0x02;
constexpr uint8_t McrOut1 = 0x04;
constexpr uint8_t McrOut2 = 0x08;  // gates the interrupt line on the PC
constexpr uint8_t McrLoop = 0x10;

// LSR bits.
constexpr uint8_t LsrDr = 0x01;
constexpr uint8_t LsrOe = 0x02;
constexpr uint8_t LsrPe = 0x04;
constexpr uint8_t LsrFe = 0x08;
constexpr uint8_t LsrBi = 0x10;
constexpr uint8_t LsrThre = 0x20;  // transmitter holding register empty
constexpr uint8_t LsrTemt = 0x40;  // transmitter (holding and shift register) empty
constexpr uint8_t LsrErrors = LsrOe | LsrPe | LsrFe | LsrBi;

// MSR bits; the upper four are the lines (LineCts ... LineDcd).
constexpr uint8_t MsrDcts = 0x01;  // delta CTS
constexpr uint8_t MsrDdsr = 0x02;  // delta DSR
constexpr uint8_t MsrTeri = 0x04;  // trailing edge of RI
constexpr uint8_t MsrDdcd = 0x08;  // delta DCD
constexpr uint8_t MsrDeltas = MsrDcts | MsrDdsr | MsrTeri | MsrDdcd;

}  // namespace uart8250

// An 8250/16450 UART as the keyer uses it: registers with their read side effects, a
// transmitter with a holding and a shift register that takes one character time per byte on
// the UART's own timeline, and the modem lines through a ModemLine. The receiver never
// receives: RBR reads 00h and DR stays clear.
class Uart8250 {
 public:
  explicit Uart8250(Timeline& timeline) : timeline_(timeline) { Reset(); }

  void Reset();
  uint8_t Read(uint8_t offset);
  void Write(uint8_t offset, uint8_t value);

  // The next transmitter event (a character leaves the shift register), if one is due.
  std::optional<int64_t> NextEvent() const;
  // Runs the transmitter event due at timeline.Now.
  void RunEvent();

  // The IRQ output: an interrupt is pending and OUT2 is on.
  bool InterruptLine() const { return interruptLine_; }

  void ConnectLine(ModemLine* line);
  uint64_t CharacterTimes() const { return characters_; }
  // The current length of one character in nanoseconds (rounded).
  int64_t CharacterNs() const;

 private:
  uint32_t Divisor() const;
  uint32_t CharacterUnits() const;
  int64_t UnitTime(uint64_t units) const;
  void StartCharacter(int64_t start);
  void TransmitByte();
  void SampleInputs();
  void ApplyOutputs();
  void UpdateInterrupt();
  LineStamp Stamp() const { return {characters_, timeline_.Since(timeline_.Now)}; }

  Timeline& timeline_;
  ModemLine* line_ = nullptr;

  uint8_t dll_, dlm_, ier_, iir_, lcr_, mcr_, lsr_, msr_, scr_;
  uint8_t lineOutputs_;  // DTR/RTS as last given to the line
  bool interruptLine_ = false;

  // Latch that no register shows: the transmitter-empty condition is pending until IIR is
  // read while showing it or THR is written.
  bool thrEmptyPending_;

  // Transmitter: holding register state and the shift register's current character, timed
  // in units of 1/230400 s from an anchor so that back-to-back characters never drift.
  bool holdingFull_;
  bool shiftBusy_;
  int64_t anchorNs_;
  uint64_t characterEndUnits_;
  uint64_t characters_ = 0;
};
