// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/net_request.h"

#include <climits>

namespace {

// Parses one datagram into a NetRequest without touching the keyer. ParseNetRequest trims the
// content and splits plain text from escapes, Escaped picks the request by its letter, and Numeric
// checks the argument's range with ReadNetNumber. Whatever fails a check comes back as a default
// NetRequest, whose kind is Nothing, so there is no separate error result.
constexpr char Escape = 0x1B;

bool IsBlank(char character) {
  return character == ' ' || character == '\t';
}

// A numeric request whose argument must read as a number within [low, high].
NetRequest Numeric(NetRequestKind kind, std::string_view argument, int low, int high) {
  const std::optional<int> value = ReadNetNumber(argument);
  if (!value || *value < low || *value > high) {
    return {};
  }
  return {kind, *value, {}, false};
}

NetRequest Escaped(char letter, std::string_view argument) {
  switch (letter) {
    case '0':
      return {NetRequestKind::Reset, 0, {}, false};
    case '2':
      return Numeric(NetRequestKind::Speed, argument, 4, 60);
    case '3':
      return Numeric(NetRequestKind::Tone, argument, 0, 4000);
    case '4':
      return {NetRequestKind::Abort, 0, {}, false};
    case '5':
      return {NetRequestKind::Exit, 0, {}, false};
    case '6':
      return {NetRequestKind::WordMode, 0, {}, false};
    case '7':
      return Numeric(NetRequestKind::Weight, argument, -50, 50);
    case 'a':
      return Numeric(NetRequestKind::Ptt, argument, 0, 1);
    case 'c':
      return Numeric(NetRequestKind::Tune, argument, 1, 10);
    case 'd': {
      // INT_MAX as the bound lets large leads through to be clipped, so 80 becomes 50 while -1 is
      // refused. A refused request has Value 0 and passes the clip unchanged.
      NetRequest lead = Numeric(NetRequestKind::PttLead, argument, 0, INT_MAX);
      if (lead.Value > 50) {
        lead.Value = 50;
      }
      return lead;
    }
    case 'g':
      return Numeric(NetRequestKind::Volume, argument, 0, 100);
    case 'h':
      return {NetRequestKind::ArmReply, 0, std::string(argument), false};
    case '8':
    case '9':
    case 'b':
    case 'e':
    case 'f':
      return {NetRequestKind::Ignored, 0, {}, false};
    default:
      return {};
  }
}

}  // namespace

std::optional<int> ReadNetNumber(std::string_view text) {
  size_t position = 0;
  while (position < text.size() && IsBlank(text[position])) {
    ++position;
  }
  bool negative = false;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
    negative = text[position] == '-';
    ++position;
  }
  const size_t digits = position;
  long long value = 0;
  while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
    value = value * 10 + (text[position] - '0');
    // One past INT_MAX stays allowed until the sign is applied, so that -2147483648 can be read.
    // Stopping here also keeps long digit strings from overflowing value.
    if (value > static_cast<long long>(INT_MAX) + 1) {
      return std::nullopt;
    }
    ++position;
  }
  // No digit was read, as in an empty text or a lone sign.
  if (position == digits) {
    return std::nullopt;
  }
  while (position < text.size() && IsBlank(text[position])) {
    ++position;
  }
  if (position != text.size()) {
    return std::nullopt;
  }
  value = negative ? -value : value;
  if (value > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

NetRequest ParseNetRequest(std::string_view datagram) {
  // The size is judged before the cut at a NUL, so padding counts towards the limit.
  if (datagram.size() > NetDatagramLimit) {
    return {};
  }
  // A NUL ends the content, as C clients and the keying daemon read it.
  datagram = datagram.substr(0, datagram.find('\0'));
  // Done after the cut, so line ends just before a NUL go too.
  while (!datagram.empty() && (datagram.back() == '\r' || datagram.back() == '\n')) {
    datagram.remove_suffix(1);
  }
  if (datagram.empty()) {
    return {};
  }
  if (datagram[0] == Escape) {
    if (datagram.size() < 2) {
      return {};
    }
    return Escaped(datagram[1], datagram.substr(2));
  }
  // CQ^DE gives the text CQ with Echo set, and DE is dropped; without a caret, npos keeps the
  // whole text.
  const size_t caret = datagram.find('^');
  NetRequest text{NetRequestKind::Text, 0, std::string(datagram.substr(0, caret)), false};
  text.Echo = caret != std::string_view::npos;
  return text;
}
