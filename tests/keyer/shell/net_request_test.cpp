// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/net_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyer/shell/net_keyer.h"

namespace {

using Kind = NetRequestKind;

// Checks how the bytes of one datagram become a request, and how a request's text becomes the
// items that are keyed. One table of datagrams runs through ParseNetRequest, and each row compares
// the whole result, so a row that names just a kind also demands value 0, empty text and no echo.
// A second table runs texts through NetTextItems. Neither needs a socket or a running keyer, and
// no row depends on another.
struct Case {
  std::string Datagram;
  NetRequestKind Kind;
  int Value = 0;
  std::string Text = {};
  bool Echo = false;
};

TEST(NetRequest, DatagramsReadAsTheirRequests) {
  // ESC is a string of its own because a hex escape takes in every hex digit after it: with a "2"
  // written right behind it, the literal would hold one oversized escape.
  const std::string esc = "\x1b";
  // The character after ESC picks the command and the rest is its argument, so ESC "24" is speed 4
  // and ESC "260" is speed 60. Speed 61 is refused, but "d 500" comes back as 50. Rows with a NUL
  // inside pass a length, since std::string would otherwise stop at the NUL.
  const std::vector<Case> cases = {
      {"", Kind::Nothing},
      {"\r\n", Kind::Nothing},
      {"CQ DE DL1ABC\r\n", Kind::Text, 0, "CQ DE DL1ABC"},
      {"DL1ABC ++5NN--14\n", Kind::Text, 0, "DL1ABC ++5NN--14"},
      {"TU^ rest dropped", Kind::Text, 0, "TU", true},
      {"^", Kind::Text, 0, "", true},
      {"a\x1b"
       "4",
       Kind::Text, 0,
       "a\x1b"
       "4"},  // ESC is special only first
      {esc, Kind::Nothing},
      {esc + "0", Kind::Reset},
      {esc + "2 24", Kind::Speed, 24},
      {esc + "2 6", Kind::Speed, 6},
      {esc + "24", Kind::Speed, 4},
      {esc + "260", Kind::Speed, 60},
      {esc + "23", Kind::Nothing},
      {esc + "261", Kind::Nothing},
      {esc + "2", Kind::Nothing},
      {esc + "2x", Kind::Nothing},
      {esc + "2 24x", Kind::Nothing},
      {esc + "299999999999", Kind::Nothing},
      {esc + "3 600", Kind::Tone, 600},
      {esc + "30", Kind::Tone, 0},
      {esc + "34001", Kind::Nothing},
      {esc + "4", Kind::Abort},
      {esc + "5", Kind::Exit},
      {esc + "6", Kind::WordMode},
      {esc + "7-50", Kind::Weight, -50},
      {esc + "7 10", Kind::Weight, 10},
      {esc + "751", Kind::Nothing},
      {esc + "a1", Kind::Ptt, 1},
      {esc + "a 0", Kind::Ptt, 0},
      {esc + "a2", Kind::Nothing},
      {esc + "c 6", Kind::Tune, 6},
      {esc + "c0", Kind::Nothing},
      {esc + "c11", Kind::Nothing},
      {esc + "d20", Kind::PttLead, 20},
      {esc + "d 500", Kind::PttLead, 50},
      {esc + "d-1", Kind::Nothing},
      {esc + "g70", Kind::Volume, 70},
      {esc + "g101", Kind::Nothing},
      {esc + "hHELLO", Kind::ArmReply, 0, "HELLO"},
      {esc + "h", Kind::ArmReply, 0, ""},
      {esc + "8/dev/ttyS0", Kind::Ignored},
      {esc + "9", Kind::Ignored},
      {esc + "b1", Kind::Ignored},
      {esc + "e3", Kind::Ignored},
      {esc + "f alsa", Kind::Ignored},
      {esc + "z", Kind::Nothing},
      {std::string(257, 'E'), Kind::Nothing},
      // A NUL ends the content.
      {esc + std::string("2 20\0", 5), Kind::Speed, 20},
      {std::string("te\0st^", 6), Kind::Text, 0, "te"},
      {std::string("\0E^", 3), Kind::Nothing},
      {esc + std::string("hA\0B", 4), Kind::ArmReply, 0, "A"},
      {std::string("E^\r\n\0junk", 9), Kind::Text, 0, "E", true},
  };
  for (const Case& c : cases) {
    const NetRequest request = ParseNetRequest(c.Datagram);
    EXPECT_EQ(request.Kind, c.Kind) << c.Datagram;
    EXPECT_EQ(request.Value, c.Value) << c.Datagram;
    EXPECT_EQ(request.Text, c.Text) << c.Datagram;
    EXPECT_EQ(request.Echo, c.Echo) << c.Datagram;
  }
}

TEST(NetRequest, TextsBecomeTheItemsTheKeyerKeys) {
  // A "*" ends as the item "+", while a "+" in the text becomes byte 1.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cq de dl1abc", "CQ DE DL1ABC"},
      {"5nn*", "5NN+"},  // "*" is AR
      {"a+b-c~d",
       "A\x01"
       "B\x02"
       "C\x03"
       "D"},
      {"a,b=c@d:e\x7f\xe4", "ABCDE"},  // what has no pattern is left out
      {"?./", "?./"},
  };
  for (const auto& [text, items] : cases) {
    EXPECT_EQ(NetTextItems(text), items) << text;
  }
}

}  // namespace
