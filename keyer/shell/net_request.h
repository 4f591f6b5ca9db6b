// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The requests of the UDP keying protocol that loggers speak: one datagram is one request. A
// datagram is a text to key, or ESC (1Bh) and a letter with an argument.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

constexpr size_t NetDatagramLimit = 256;  // longer datagrams are dropped whole
constexpr size_t NetReplyLimit = 256;     // a reply with its CR LF, as clients read them

enum class NetRequestKind {
  Nothing,   // empty, malformed, out of range or unknown: changes nothing
  Text,      // Text: keyed after what is queued; Echo: it ended with "^"
  Reset,     // ESC 0
  Speed,     // ESC 2 n: Value wpm, 4..60
  Tone,      // ESC 3 n: Value Hz, 0..4000 (0 = silent)
  Abort,     // ESC 4
  Exit,      // ESC 5
  WordMode,  // ESC 6
  Weight,    // ESC 7 n: Value -50..50
  Ptt,       // ESC a 0|1: Value
  Tune,      // ESC c n: Value seconds, 1..10
  PttLead,   // ESC d n: Value milliseconds, 0..50 (above 50 clipped)
  Volume,    // ESC g n: Value 0..100
  ArmReply,  // ESC h text: Text is the reply without its "h"
  Ignored,   // ESC 8, 9, b, e, f: accepted, no effect on this keyer
};

struct NetRequest {
  NetRequestKind Kind = NetRequestKind::Nothing;
  int Value = 0;
  std::string Text;   // Text: the text before a "^"; ArmReply: the text after "h"
  bool Echo = false;  // Text: the text before the "^" goes back when its last mark ends
};

// Reads one datagram (at most NetDatagramLimit bytes; a NUL ends its content, and trailing CR
// and LF are not part of it).
NetRequest ParseNetRequest(std::string_view datagram);

// A number as the protocol reads it: blanks, an optional sign, decimal digits, nothing else
// but trailing blanks. Empty when it is not such a number or does not fit an int.
std::optional<int> ReadNetNumber(std::string_view text);
