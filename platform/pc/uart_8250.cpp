// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/uart_8250.h"

using namespace uart8250;

namespace {

// The UART's clock is 1.8432 MHz; one bit lasts 16 * divisor clocks, that is divisor / 115200 s.
// Character lengths are counted in half bits (for 1.5 stop bits): units of 1/230400 s.
constexpr uint64_t UnitsPerSecond = 2 * BaudBase;

// What loopback feeds back: RTS to CTS, DTR to DSR, OUT1 to RI, OUT2 to DCD.
uint8_t LoopbackInputs(uint8_t mcr) {
  constexpr struct {
    uint8_t Output, Input;
  } Loop[] = {{McrRts, MsrCts}, {McrDtr, MsrDsr}, {McrOut1, MsrRi}, {McrOut2, MsrDcd}};
  uint8_t inputs = 0;
  for (const auto& wire : Loop) {
    if (mcr & wire.Output) {
      inputs |= wire.Input;
    }
  }
  return inputs;
}

}  // namespace

void Uart8250::Reset() {
  // The divisor and line settings as a PC's start-up leaves an unused port: 9600 baud, 8N1.
  dll_ = BaudBase / 9600;
  dlm_ = 0;
  ier_ = 0;
  iir_ = IirNoInterrupt;
  lcr_ = LcrWls8;
  characterUnits_ = CharacterUnits();
  mcr_ = 0;
  lsr_ = LsrThre | LsrTemt;
  msr_ = (line_ ? line_->Inputs(Stamp()) : LineInputsIdle) & LineInputs;
  scr_ = 0;
  lineOutputs_ = 0;
  thrEmptyPending_ = false;
  holdingFull_ = false;
  shiftBusy_ = false;
  anchorNs_ = 0;
  characterEndUnits_ = 0;
  characterEndNs_ = 0;
  UpdateInterrupt();
}

uint8_t Uart8250::Read(uint8_t offset) {
  uint8_t value = 0;
  switch (offset & UartIndexMask) {
    case UartRbr:
      value = (lcr_ & LcrDlab) ? dll_ : 0x00;
      break;
    case UartIer:
      value = (lcr_ & LcrDlab) ? dlm_ : ier_;
      break;
    case UartIir:
      SampleInputs();
      value = iir_;
      // Reading IIR while it shows THRE acknowledges the transmitter-empty condition.
      if (iir_ == IirThre) {
        thrEmptyPending_ = false;
      }
      break;
    case UartLcr:
      value = lcr_;
      break;
    case UartMcr:
      value = mcr_;
      break;
    case UartLsr:
      value = lsr_;
      // Reading LSR clears the error bits.
      lsr_ &= static_cast<uint8_t>(~LsrErrors);
      break;
    case UartMsr:
      SampleInputs();
      value = msr_;
      // Reading MSR clears the delta bits.
      msr_ &= static_cast<uint8_t>(~MsrDeltas);
      break;
    case UartScr:
      value = scr_;
      break;
  }
  UpdateInterrupt();
  return value;
}

void Uart8250::Write(uint8_t offset, uint8_t value) {
  switch (offset & UartIndexMask) {
    case UartThr:
      if (lcr_ & LcrDlab) {
        dll_ = value;
        characterUnits_ = CharacterUnits();
      } else {
        TransmitByte();
      }
      break;
    case UartIer:
      if (lcr_ & LcrDlab) {
        dlm_ = value;
        characterUnits_ = CharacterUnits();
      } else {
        // Enabling the transmitter-empty interrupt while THR is empty raises it at once.
        if ((value & IerEtbei) && !(ier_ & IerEtbei) && !holdingFull_) {
          thrEmptyPending_ = true;
        }
        ier_ = value & IerBits;
      }
      break;
    case UartIir:
      break;  // the 8250 has no register here (FCR came with the 16550)
    case UartLcr:
      lcr_ = value;
      characterUnits_ = CharacterUnits();
      break;
    case UartMcr:
      mcr_ = value & McrBits;
      SampleInputs();
      ApplyOutputs();
      break;
    case UartLsr:
    case UartMsr:
      break;  // factory test registers; writes are dropped
    case UartScr:
      scr_ = value;
      break;
  }
  UpdateInterrupt();
}

uint32_t Uart8250::Divisor() const {
  uint32_t divisor = static_cast<uint32_t>(dlm_) << 8 | dll_;
  return divisor == 0 ? 0x10000 : divisor;  // a zero divisor counts as 65536
}

uint32_t Uart8250::CharacterUnits() const {
  uint32_t dataBits = 5 + (lcr_ & LcrWls);
  uint32_t halfBits = 2 * (1 + dataBits + ((lcr_ & LcrPen) ? 1 : 0));  // start, data, parity
  if (lcr_ & LcrStb) {
    halfBits += dataBits == 5 ? 3 : 4;
  } else {
    halfBits += 2;
  }
  return halfBits * Divisor();
}

int64_t Uart8250::UnitTime(uint64_t units) const {
  // 1e9 / 230400 = 78125 / 18 ns per unit, exact in integers.
  return anchorNs_ + static_cast<int64_t>(units * 78125 / 18);
}

int64_t Uart8250::CharacterNs() const {
  return static_cast<int64_t>(characterUnits_ * 1'000'000'000ull / UnitsPerSecond);
}

void Uart8250::StartCharacter(int64_t start) {
  if (!shiftBusy_) {
    anchorNs_ = start;
    characterEndUnits_ = 0;
  }
  characterEndUnits_ += characterUnits_;
  characterEndNs_ = UnitTime(characterEndUnits_);
  shiftBusy_ = true;
  lsr_ &= static_cast<uint8_t>(~LsrTemt);
}

void Uart8250::TransmitByte() {
  timeline_->MarkStart(timeline_->Now);
  if (!shiftBusy_) {
    // An idle transmitter takes the byte into the shift register at once; THR is empty again.
    StartCharacter(timeline_->Now);
    thrEmptyPending_ = true;
  } else {
    // A byte written over a full holding register replaces it.
    holdingFull_ = true;
    thrEmptyPending_ = false;
    lsr_ &= static_cast<uint8_t>(~LsrThre);
  }
}

void Uart8250::RunEvent() {
  if (!shiftBusy_ || characterEndNs_ > timeline_->Now) {
    return;
  }
  ++characters_;
  if (holdingFull_) {
    // The held byte follows straight on: its character starts when the last one ended.
    holdingFull_ = false;
    StartCharacter(characterEndNs_);
    lsr_ |= LsrThre;
    thrEmptyPending_ = true;
  } else {
    shiftBusy_ = false;
    lsr_ |= LsrTemt;
  }
  SampleInputs();
  UpdateInterrupt();
}

void Uart8250::Delay(int64_t ns) {
  if (shiftBusy_) {
    anchorNs_ += ns;
    characterEndNs_ += ns;
  }
}

void Uart8250::ConnectLine(ModemLine* line) {
  line_ = line;
  lineOutputs_ = 0xFF;  // force the line to learn the current outputs
  ApplyOutputs();
  SampleInputs();
  UpdateInterrupt();
}

void Uart8250::SampleInputs() {
  uint8_t inputs;
  if (mcr_ & McrLoop) {
    inputs = LoopbackInputs(mcr_);
  } else {
    inputs = (line_ ? line_->Inputs(Stamp()) : LineInputsIdle) & LineInputs;
  }
  uint8_t previous = msr_ & LineInputs;
  if (inputs == previous) {
    return;
  }
  uint8_t changed = previous ^ inputs;
  uint8_t deltas = 0;
  if (changed & LineCts)
    deltas |= MsrDcts;
  if (changed & LineDsr)
    deltas |= MsrDdsr;
  if ((previous & LineRi) && !(inputs & LineRi))
    deltas |= MsrTeri;
  if (changed & LineDcd)
    deltas |= MsrDdcd;
  msr_ = static_cast<uint8_t>(inputs | (msr_ & MsrDeltas) | deltas);
}

void Uart8250::ApplyOutputs() {
  // In loopback the modem control outputs are held inactive.
  uint8_t outputs = (mcr_ & McrLoop) ? 0 : (mcr_ & LineOutputs);
  if (outputs != lineOutputs_) {
    lineOutputs_ = outputs;
    if (line_) {
      line_->Post({outputs, Stamp()});
    }
  }
}

void Uart8250::UpdateInterrupt() {
  // Rebuilds IIR in the 8250's priority order; the THRE source is the pending latch.
  if ((ier_ & IerElsi) && (lsr_ & LsrErrors)) {
    iir_ = IirLineStatus;
  } else if ((ier_ & IerErbfi) && (lsr_ & LsrDr)) {
    iir_ = IirReceivedData;
  } else if ((ier_ & IerEtbei) && thrEmptyPending_) {
    iir_ = IirThre;
  } else if ((ier_ & IerEdssi) && (msr_ & MsrDeltas)) {
    iir_ = IirModemStatus;
  } else {
    iir_ = IirNoInterrupt;
  }
  interruptLine_ = !(iir_ & IirNoInterrupt) && (mcr_ & McrOut2);
}
