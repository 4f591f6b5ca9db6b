#include "utility/keyer_client.h"

#include <utility>

SoftIntKeyerClient::SoftIntKeyerClient(uint8_t softIntNo, ConsoleSink console)
    : softIntNo_(softIntNo), console_(std::move(console)) {}

bool SoftIntKeyerClient::KeyerLoaded() {
  return ::KeyerLoaded(softIntNo_);
}

void SoftIntKeyerClient::CallKeyer(uint8_t command, uint16_t argument) {
  Registers regs;
  regs.SetAh(KeyerFunction);
  regs.SetAl(command);
  regs.Bx = argument;
  Call(regs, {});
}

void SoftIntKeyerClient::CallKeyerText(uint8_t command, const TextRecord& text) {
  Registers regs;
  regs.SetAh(KeyerFunction);
  regs.SetAl(command);
  regs.Bx = TextAddress.Segment;
  regs.Cx = TextAddress.Offset;
  const LentMemory area{TextAddress,
                        std::span(reinterpret_cast<const uint8_t*>(&text), sizeof(TextRecord))};
  Call(regs, std::span(&area, 1));
}

// INT SoftIntNo: the vector is looked up at every call, as the INT instruction does. The
// registers that come back are not looked at.
void SoftIntKeyerClient::Call(Registers& regs, std::span<const LentMemory> lent) {
  GetVector(softIntNo_).Call(regs, lent, console_);
}
