#pragma once

#include <cstdint>
#include <optional>

// Register indices and bits, by their datasheet names.
namespace pic8259 {

// Offsets from port 20h.
constexpr uint8_t PicCommand = 0;  // port 20h: OCW2/OCW3 (write), IRR or ISR (read)
constexpr uint8_t PicData = 1;     // port 21h: IMR

constexpr uint8_t PicEoi = 0x20;            // OCW2: non-specific end of interrupt
constexpr uint8_t PicSpecificEoi = 0x60;    // OCW2: specific end of interrupt, IRQ in bits 0-2
constexpr uint8_t PicIcw1 = 0x10;           // bit 4 of a command: initialisation word 1
constexpr uint8_t PicOcw3 = 0x08;           // bit 3 of a command (bit 4 clear): OCW3
constexpr uint8_t Ocw3ReadRegister = 0x02;  // OCW3: select the register port 20h reads
constexpr uint8_t Ocw3ReadIsr = 0x01;       //   ... ISR when set, IRR when clear

}  // namespace pic8259

// The PC's master 8259 in fully nested mode: IRQ n goes to vector 08h + n; a request is
// delivered when it is unmasked and no request of the same or higher priority is in service.
//
// Departures from the chip: requests are levels (an IRQ line that is high when the processor
// can take it is delivered, whether or not it had an edge); the initialisation words are
// dropped, because the PC's start-up has already set the chip up.
class Pic8259 {
 public:
  static constexpr uint8_t VectorBase = 0x08;

  Pic8259() { Reset(); }
  void Reset();
  uint8_t Read(uint8_t offset) const;
  void Write(uint8_t offset, uint8_t value);

  void SetRequest(int irq, bool level);
  // The IRQ the processor would take now, if any; Acknowledge marks it in service.
  std::optional<int> Deliverable() const;
  void Acknowledge(int irq) { isr_ |= static_cast<uint8_t>(1u << irq); }
  // What the PC's default handler does with an interrupt nobody hooked: mask it and end it.
  void MaskAndEnd(int irq);

  uint8_t Irr() const { return irr_; }
  uint8_t Isr() const { return isr_; }
  uint8_t Imr() const { return imr_; }

 private:
  uint8_t irr_, isr_, imr_;
  bool readIsr_;
};
