// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "utility/keyer_client.h"
#include "protocol/text_record.h"

// One call as the keyer would have received it; Text is set for a text call.
struct SentCall {
  uint8_t Command = 0;
  uint16_t Argument = 0;
  std::optional<std::string> Text;
  bool operator==(const SentCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SentCall& call) {
  out << "{cmd " << int(call.Command);
  if (call.Text) {
    out << " text \"";
    for (unsigned char c : *call.Text) {
      if (c >= 0x20 && c < 0x7F)
        out << c;
      else
        out << "\\x" << std::hex << int(c) << std::dec;
    }
    return out << "\"}";
  }
  return out << " arg " << call.Argument << "}";
}

inline SentCall Cmd(uint8_t command, uint16_t argument = 0) {
  return {command, argument, {}};
}
inline SentCall Text(std::string text) {
  return {CmdPassText, 0, std::move(text)};
}

// A keyer client that records every call instead of issuing the interrupt.
class RecordingKeyer : public KeyerClient {
 public:
  bool Loaded = true;
  std::vector<SentCall> Calls;
  std::vector<TextRecord> Areas;  // the whole area of each text call

  bool KeyerLoaded() override { return Loaded; }
  void CallKeyer(uint8_t command, uint16_t argument) override {
    Calls.push_back({command, argument, {}});
  }
  void CallKeyerText(uint8_t command, const TextRecord& text) override {
    Calls.push_back({command, 0, TextOf(text)});
    Areas.push_back(text);
  }
};
