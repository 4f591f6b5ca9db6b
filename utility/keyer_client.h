// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "platform/dos/soft_int.h"
#include "protocol/keyer_protocol.h"

// The utility's way to the resident keyer. The command loop talks to this interface only, so a
// test can put a recording client in place of the software interrupt.
class KeyerClient {
 public:
  virtual ~KeyerClient() = default;

  // True when the ten bytes at the handler of the keyer's interrupt are the keyer's signature.
  virtual bool KeyerLoaded() = 0;

  // AH = 30h, AL = command, BX = argument. Nothing is read back.
  virtual void CallKeyer(uint8_t command, uint16_t argument) = 0;

  // AH = 30h, AL = command, BX:CX = the text area, whose 81 bytes are lent for the call. The
  // keyer copies them before the call returns, so the caller may reuse the area at once.
  virtual void CallKeyerText(uint8_t command, const TextRecord& text) = 0;
};

// The client over software interrupt SoftIntNo. Console text the keyer writes during a call
// (command 14's answer) goes to the sink given here.
class SoftIntKeyerClient : public KeyerClient {
 public:
  explicit SoftIntKeyerClient(uint8_t softIntNo, ConsoleSink console = {});

  bool KeyerLoaded() override;
  void CallKeyer(uint8_t command, uint16_t argument) override;
  void CallKeyerText(uint8_t command, const TextRecord& text) override;

  // Where the text areas lie in the utility's memory as the keyer sees it: every text is lent at
  // this one address, one call at a time.
  static constexpr FarPointer TextAddress{0x1000, 0x0000};

 private:
  uint8_t softIntNo_;
  ConsoleSink console_;
};
