// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/soft_int.h"
#include "protocol/keyer_protocol.h"

// Tells from the bytes at a vector's target whether the keyer is there. A null vector is settled
// without a read, and only a successful read is compared with the signature.
KeyerPresence FindKeyer(uint8_t softIntNo) {
  VectorTarget target = GetVector(softIntNo);
  if (target.IsNull()) {
    return KeyerPresence::Absent;
  }
  HandlerEntry entry{};
  if (!target.ReadEntry(entry)) {
    return KeyerPresence::Silent;
  }
  return entry == HandlerSignature ? KeyerPresence::Loaded : KeyerPresence::Absent;
}

// Silent gives false here too; a caller that must tell it from Absent needs FindKeyer.
bool KeyerLoaded(uint8_t softIntNo) {
  return FindKeyer(softIntNo) == KeyerPresence::Loaded;
}
