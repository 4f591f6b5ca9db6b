// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/engine/timebase.h"

#include "keyer/engine/com_ports.h"

using namespace uart8250;
using pc::PicCommandPort;
using pc::PicImrPort;
using pic8259::PicEoi;

// Uses the UART as a clock: each byte written raises a transmitter-empty interrupt when it has
// left, and ServiceUart writes the next one. The modem control register carries the key and PTT
// lines.
void ActivateTimebase(const KeyerState& state, PortIo& io) {
  const uint16_t* uart = state.UartPort;
  io.In(uart[UartRbr]);  // discards a character left in the receiver
  io.Out(uart[UartLcr], LcrDlab);
  io.Out(uart[UartDlm], static_cast<uint8_t>(BaudDivisor19200 >> 8));
  io.Out(uart[UartDll], static_cast<uint8_t>(BaudDivisor19200 & 0xFF));
  // Clears the divisor latch bit; until then the interrupt enable register's address reaches the
  // high divisor byte.
  io.Out(uart[UartLcr], LcrEightNoneOne);
  io.Out(uart[UartIer], IerEtbei);
  io.Out(uart[UartMsr], 0x00);
  const uint8_t imr = io.In(PicImrPort);
  // Clears only this port's bit, so the other IRQs keep their masks.
  io.Out(PicImrPort, static_cast<uint8_t>(imr & ~ComPortOf(state.ActivePort).ImrBit));
  io.Out(uart[UartMcr], McrOff);
  io.Out(uart[UartIer], IerEtbei);
  io.In(uart[UartRbr]);
  io.Out(uart[UartThr], 0x00);
}

void DeactivateTimebase(const KeyerState& state, PortIo& io, Speaker& speaker) {
  // Keeps a tick from writing the lines or the tone again halfway through the shutdown.
  io.DisableInterrupts();
  const uint8_t imr = io.In(PicImrPort);
  io.Out(PicImrPort, static_cast<uint8_t>(imr | ComPortOf(state.ActivePort).ImrBit));
  io.Out(state.UartPort[UartMcr], McrOff);
  io.Out(state.UartPort[UartIer], 0x00);
  speaker.ToneOff();
  io.EnableInterrupts();
}

void ServiceUart(KeyerState& state, PortIo& io) {
  const uint16_t* uart = state.UartPort;
  io.In(uart[UartIir]);                      // acknowledges the transmitter-empty interrupt
  io.In(uart[UartLsr]);                      // clears a line status condition
  state.ModemStatus = io.In(uart[UartMsr]);  // and a modem status condition
  io.In(uart[UartIir]);
  // Without this byte no further transmitter-empty interrupt would come and the ticks would stop.
  io.Out(uart[UartThr], 0x00);
}

void EndInterrupt(PortIo& io) {
  io.Out(PicCommandPort, PicEoi);
}

void WriteLines(const KeyerState& state, PortIo& io, uint8_t lines) {
  io.Out(state.UartPort[UartMcr], lines);
}
