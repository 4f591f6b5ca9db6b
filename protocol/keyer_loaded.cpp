#include "platform/dos/soft_int.h"
#include "protocol/keyer_protocol.h"

bool KeyerLoaded(uint8_t softIntNo) {
  std::array<uint8_t, 10> entry{};
  if (!GetVector(softIntNo).ReadEntry(entry)) {
    return false;
  }
  return entry == HandlerSignature;
}
