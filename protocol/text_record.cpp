// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/text_record.h"

#include <algorithm>
#include <cstring>

// Converts between a string and the fixed text record, with a limit of 80 characters both ways.
// TextOf needs its own limit because the length byte can hold up to 255.
void SetTextRecord(TextRecord& record, std::string_view text) {
  // Clears whatever a longer text left in the record.
  record = TextRecord{};
  const size_t length = std::min(text.size(), sizeof record.Chars);
  record.Length = static_cast<uint8_t>(length);
  std::memcpy(record.Chars, text.data(), length);
}

std::string TextOf(const TextRecord& record) {
  const size_t length = std::min<size_t>(record.Length, sizeof record.Chars);
  return std::string(reinterpret_cast<const char*>(record.Chars), length);
}
