// SPDX-License-Identifier: GPL-3.0-or-later
#include "utility/keyer_client.h"

#include <utility>

#include "platform/notice.h"
#include "protocol/keyer_calls.h"

SoftIntKeyerClient::SoftIntKeyerClient(uint8_t softIntNo, ConsoleSink console)
    : softIntNo_(softIntNo), console_(std::move(console)) {}

bool SoftIntKeyerClient::KeyerLoaded() {
  const KeyerPresence presence = FindKeyer(softIntNo_);
  // A handler that is there but silent (a keyer stopped or hung) is no keyer to use, and is said
  // to be there, not taken for an empty vector.
  if (presence == KeyerPresence::Silent) {
    Notice("soft. interrupt $%02X does not answer", softIntNo_);
  }
  return presence == KeyerPresence::Loaded;
}

// INT SoftIntNo: the vector is looked up at every call, as the INT instruction does. The
// registers that come back are not looked at.
void SoftIntKeyerClient::CallKeyer(uint8_t command, uint16_t argument) {
  KeyerCall(GetVector(softIntNo_), command, argument, console_);
}

void SoftIntKeyerClient::CallKeyerText(uint8_t command, const TextRecord& text) {
  KeyerTextCall(GetVector(softIntNo_), command, text, TextAddress, console_);
}
