// SPDX-License-Identifier: GPL-3.0-or-later
// The keyer-box host protocol read byte by byte: each command of the chip's manual, what it
// asks of the keyer and what the box answers, from tables.

#include "keyer/shell/box_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The buffer items in a readable form: characters as they are, items as <name argument>.
std::string Show(std::string_view items) {
  // Walks the buffer once. A byte from 20h up is a character; a lower one is an item code, and the
  // bytes that follow it are taken as its arguments. The bytes behind "merge letters" in the table
  // thus come out as "<merge S K>", and a one-argument item as "<ptt 1>".
  std::string shown;
  for (size_t at = 0; at < items.size(); ++at) {
    const auto item = static_cast<uint8_t>(items[at]);
    if (item >= 0x20) {
      shown.push_back(static_cast<char>(item));
      continue;
    }
    // Indexed by item code, so the order must follow the codes 1 to 6. Code 0 and codes from 7 up
    // show as "?", which makes an unexpected item fail a comparison instead of reading past the
    // array.
    static const char* const Names[] = {"?", "speed", "cancel", "ptt", "key", "wait", "merge"};
    shown += std::string("<") + (item < 7 ? Names[item] : "?");
    // The size check ends an item that is cut short at the end of the buffer: it shows with fewer
    // arguments and no byte beyond the view is read.
    for (int argument = 0; argument < BoxItemArguments(item) && at + 1 < items.size(); ++argument) {
      const auto value = static_cast<uint8_t>(items[++at]);
      // Merge arguments are letters and print as characters; the other items carry numbers, which
      // would be unreadable that way.
      shown += " " + (item == BoxItemMerge ? std::string(1, static_cast<char>(value))
                                           : std::to_string(value));
    }
    shown += ">";
  }
  return shown;
}

// Records what the protocol asks of the keyer, one line per call.
struct RecordingKeying : BoxKeying {
  void HostOpen(bool open) override { Calls.push_back(open ? "open" : "close"); }
  // The call line says just "settings", so the values are kept in Last for tests that look at
  // them.
  void Settings(const BoxSettings& settings) override {
    Last = settings;
    Calls.push_back("settings");
  }
  // Reports the items as taken, so the protocol meets no refusal in these tests.
  bool Buffer(std::string_view items) override {
    Calls.push_back("buffer " + Show(items));
    return true;
  }
  void Backspace() override { Calls.push_back("backspace"); }
  void Clear() override { Calls.push_back("clear"); }
  void Pause(bool paused) override { Calls.push_back(paused ? "pause" : "resume"); }
  void KeyImmediate(bool down) override { Calls.push_back(down ? "key down" : "key up"); }
  void SoftwarePaddle(uint8_t contacts) override {
    Calls.push_back("paddle " + std::to_string(contacts));
  }
  uint8_t Status() const override { return StatusBits; }
  int KeyerWpm() const override { return Wpm; }

  std::vector<std::string> Calls;
  BoxSettings Last;
  // The defaults give the table its plain answers: no status bits gives C0h, and 20 wpm over a
  // minimum of 10 gives a pot reading of 10.
  uint8_t StatusBits = 0;
  int Wpm = 20;
};

// Builds the string byte by byte because a literal would end at its first zero, and zero opens the
// admin commands. Values up to 255 are narrowed to char.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) {
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

const std::string Open = Bytes({0x00, 0x02});

// One row: the bytes fed to an open host, the exact bytes it must answer and the exact calls, in
// order, that the keyer must get.
struct Case {
  const char* Name;
  std::string In;  // after host open
  std::string Answer;
  std::vector<std::string> Calls;
};

TEST(BoxHost, EachCommandAsksTheKeyerForWhatItSaysAndAnswersAsTheManualSays) {
  // Many rows end in "E" to show that the stream is still in step. A command that takes one byte
  // too many swallows the E, and one that takes too few leaves an argument to act as a command.
  // The 256 bytes of the EEPROM row are 02h for the same reason: read as commands they would be
  // speed settings and show up as calls.
  const std::vector<Case> cases = {
      {"text, lower case read as upper", "cq", "", {"buffer C", "buffer Q"}},
      {"echo test", Bytes({0x00, 0x04, 'U'}), "U", {}},
      {"host close", Bytes({0x00, 0x03}), "", {"close"}},
      {"speed", Bytes({0x02, 25}), "", {"settings"}},
      {"weighting", Bytes({0x03, 60}), "", {"settings"}},
      {"PTT lead and tail", Bytes({0x04, 5, 10}), "", {"settings"}},
      {"speed pot set-up", Bytes({0x05, 10, 30, 0xFF}), "", {"settings"}},
      {"pause and resume", Bytes({0x06, 1, 0x06, 0}), "", {"pause", "resume"}},
      {"speed pot: 20 wpm over a minimum of 10", Bytes({0x07}), Bytes({0x80 | 10}), {}},
      {"backspace", Bytes({0x08}), "", {"backspace"}},
      {"pin configuration", Bytes({0x09, 0x05}), "", {"settings"}},
      {"clear buffer", Bytes({0x0A}), "", {"clear"}},
      {"key immediate", Bytes({0x0B, 1, 0x0B, 0}), "", {"key down", "key up"}},
      {"HSCW: no effect", Bytes({0x0C, 20}), "", {}},
      {"Farnsworth", Bytes({0x0D, 18}), "", {"settings"}},
      {"mode register", Bytes({0x0E, 0x44}), "", {"settings"}},
      {"load defaults",
       Bytes({0x0F, 0x44, 28, 5, 50, 1, 2, 10, 25, 0, 0, 0, 50, 50, 5, 0}),
       "",
       {"settings"}},
      {"first extension", Bytes({0x10, 10}), "", {"settings"}},
      {"keying compensation", Bytes({0x11, 5}), "", {"settings"}},
      {"paddle switchpoint", Bytes({0x12, 40}), "", {"settings"}},
      {"null", Bytes({0x13, 0x13, 0x13}), "", {}},
      {"software paddle: dit, both, dah, open; other bits ignored",
       Bytes({0x14, 1, 0x14, 3, 0x14, 0xFE, 0x14, 0x00}) + "E",
       "",
       {"paddle 1", "paddle 3", "paddle 2", "paddle 0", "buffer E"}},
      {"status", Bytes({0x15}), Bytes({0xC0}), {}},
      {"pointer commands: read whole, no effect",
       Bytes({0x16, 0x00, 0x16, 0x01, 5, 0x16, 0x03, 2}) + "E",
       "",
       {"buffer E"}},
      {"dit/dah ratio", Bytes({0x17, 60}), "", {"settings"}},
      {"buffered PTT", Bytes({0x18, 1, 0x18, 0}), "", {"buffer <ptt 1>", "buffer <ptt 0>"}},
      {"key buffered", Bytes({0x19, 3}), "", {"buffer <key 3>"}},
      {"wait", Bytes({0x1A, 2}), "", {"buffer <wait 2>"}},
      {"merge letters", Bytes({0x1B, 's', 'k'}), "", {"buffer <merge S K>"}},
      {"buffered speed and its cancel",
       Bytes({0x1C, 30, 0x1E}),
       "",
       {"buffer <speed 30>", "buffer <cancel>"}},
      {"buffered HSCW and NOP: no effect", Bytes({0x1D, 20, 0x1F}) + "E", "", {"buffer E"}},
      {"bytes above 7Fh: ignored", Bytes({0x80, 0xC4, 0xFF}) + "E", "", {"buffer E"}},
      {"paddle and speed readings", Bytes({0x00, 0x05, 0x00, 0x06}), Bytes({0, 0}), {}},
      {"get values",
       Bytes({0x02, 25, 0x00, 0x07}),
       Bytes({0x04, 25, 5, 50, 0, 0, 10, 25, 0, 0, 0, 50, 50, 5, 0}),
       {"settings"}},
      {"calibrate takes its byte", Bytes({0x00, 0x00, 0xFF}) + "E", "", {"buffer E"}},
      {"mode commands", Bytes({0x00, 0x0B, 0x00, 0x14, 0x00, 0x0A}) + "E", "", {"buffer E"}},
      {"commands with arguments of the third generation",
       Bytes({0x00, 0x0F, 1, 0x00, 0x16, 2, 0x00, 0x19, 3, 0x00, 0x13, 1, 2}) + "E",
       "",
       {"buffer E"}},
      {"baud rates", Bytes({0x00, 0x12, 0x00, 0x11}) + "E", "", {"buffer E"}},
      {"revision, IC type, Vcc",
       Bytes({0x00, 0x17, 0x00, 0x18, 0x00, 0x15}),
       Bytes({0, 0, 0x6A}),
       {}},
      {"load EEPROM passes its 256 bytes by",
       Bytes({0x00, 0x0D}) + std::string(256, '\x02') + "E",
       "",
       {"buffer E"}},
      {"reset closes the host", Bytes({0x00, 0x01}) + "E", "", {"close"}},
      {"unknown admin command", Bytes({0x00, 0x7E}) + "E", "", {"buffer E"}},
  };
  // A new keyer and host for each row, so no setting or half-read command carries over to the
  // next.
  for (const Case& c : cases) {
    RecordingKeying keying;
    BoxHost host(keying);
    std::string answer;
    host.Feed(Open, answer);
    ASSERT_EQ(answer, std::string(1, static_cast<char>(BoxVersion))) << c.Name;
    // Opening has already produced a version byte and the calls "open" and "settings"; both
    // records are emptied so that a row lists just its own effects.
    keying.Calls.clear();
    answer.clear();
    host.Feed(c.In, answer);
    EXPECT_EQ(answer, c.Answer) << c.Name;
    EXPECT_EQ(keying.Calls, c.Calls) << c.Name;
  }
}

TEST(BoxHost, OpenAnswersTheVersionAndPassesTheSettings) {
  RecordingKeying keying;
  BoxHost host(keying);
  std::string answer;
  host.Feed(Open, answer);
  // The number is written out here, while the table compares with BoxVersion, so a changed
  // constant shows up in this test.
  EXPECT_EQ(answer, Bytes({23}));
  EXPECT_EQ(keying.Calls, (std::vector<std::string>{"open", "settings"}));
  EXPECT_TRUE(host.Open());
}

// Before host open only admin commands act; the rest is read whole so the stream stays in step.
TEST(BoxHost, ClosedHostReadsCommandsWholeAndActsOnlyOnAdminOnes) {
  RecordingKeying keying;
  BoxHost host(keying);
  std::string answer;
  // Speed 0 and text; load defaults whose values look like admin commands; echo test.
  host.Feed(Bytes({0x02, 0x00, 'C', 'Q', 0x0F, 0x00, 0x04, 'X', 0,    0,    0,  0,
                   0,    0,    0,   0,   0,    0,    0,    0,   0x00, 0x04, 'U'}),
            answer);
  // Load defaults takes 15 values, here 00 04 'X' and twelve zeros. If they were read as commands,
  // 00 04 'X' would be an echo test and an X would be answered too.
  EXPECT_EQ(answer, "U");
  EXPECT_TRUE(keying.Calls.empty());
}

TEST(BoxHost, SettingsAreKeptInTheChipsUnits) {
  RecordingKeying keying;
  BoxHost host(keying);
  std::string answer;
  host.Feed(Open + Bytes({0x02, 28, 0x03, 55, 0x04, 3, 7, 0x05, 15, 20, 0xFF, 0x17, 60, 0x01, 0x84,
                          0x0D, 12, 0x0E, 0x40}),
            answer);
  // Last is what the final call passed, so these checks also show that a call carries the whole
  // set, the fields set by earlier commands included.
  const BoxSettings& s = keying.Last;
  EXPECT_EQ(s.Wpm, 28);
  EXPECT_EQ(s.Weight, 55);
  EXPECT_EQ(s.LeadIn, 3);
  EXPECT_EQ(s.Tail, 7);
  EXPECT_EQ(s.MinWpm, 15);
  EXPECT_EQ(s.WpmRange, 20);
  EXPECT_EQ(s.Ratio, 60);
  // The sidetone byte is kept as sent, its high bit too; turning it into a frequency is the work
  // of BoxSidetoneHz.
  EXPECT_EQ(s.Sidetone, 0x84);
  EXPECT_EQ(s.FarnsworthWpm, 12);
  EXPECT_EQ(s.ModeRegister, 0x40);
}

TEST(BoxHost, SpeedPotReadsTheKeyerWithinTheRangeTheHostSet) {
  struct PotCase {
    int KeyerWpm;
    int Min, Range;
    uint8_t Byte;
  };
  // The reading is the speed less the minimum, held between 0 and the range, with 80h added: 45 -
  // 5 = 40 fits in 63, 5 - 10 gives 0, and 60 - 10 = 50 is cut to 25.
  for (const PotCase& c : std::vector<PotCase>{{20, 10, 25, 0x80 | 10},
                                               {5, 10, 25, 0x80},
                                               {60, 10, 25, 0x80 | 25},
                                               {45, 5, 63, 0x80 | 40}}) {
    RecordingKeying keying;
    keying.Wpm = c.KeyerWpm;
    BoxHost host(keying);
    std::string answer;
    host.Feed(Open + Bytes({0x05, c.Min, c.Range, 0, 0x07}), answer);
    // The version byte from opening comes first in the answer, so the pot reading is the last
    // byte.
    EXPECT_EQ(answer.back(), static_cast<char>(c.Byte)) << c.KeyerWpm;
  }
}

TEST(BoxHost, StatusShowsKeyDownOnlyInFirstGenerationMode) {
  RecordingKeying keying;
  keying.StatusBits = BoxStatusKeyDown | BoxStatusBusy;
  BoxHost host(keying);
  std::string answer;
  // Status is asked twice with the same keyer bits, before and after the mode command 00 0A. The
  // first answer, C4h, leaves out the key-down bit 08h; the second, CCh, has it. substr(1) drops
  // the version byte.
  host.Feed(Open + Bytes({0x15, 0x00, 0x0A, 0x15}), answer);
  EXPECT_EQ(answer.substr(1), Bytes({0xC4, 0xCC}));
}

// A command cut anywhere by the stream's pieces reads as the command whole.
TEST(BoxHost, ACommandSplitAcrossFeedsReadsAsWhole) {
  const std::string stream = Open + Bytes({0x04, 5, 10, 0x1B, 'A', 'R', 0x00, 0x04, 'Z'}) + "OK";
  RecordingKeying whole;
  BoxHost wholeHost(whole);
  std::string wholeAnswer;
  wholeHost.Feed(stream, wholeAnswer);
  // Both pieces hold at least one byte, and the cuts fall inside the open command, between
  // arguments and between an admin prefix and its code. Feed adds to the answer, so the two calls
  // together must give what one call gave.
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    RecordingKeying split;
    BoxHost host(split);
    std::string answer;
    host.Feed(stream.substr(0, cut), answer);
    host.Feed(stream.substr(cut), answer);
    EXPECT_EQ(answer, wholeAnswer) << cut;
    EXPECT_EQ(split.Calls, whole.Calls) << cut;
  }
}

TEST(BoxElements, RatioScalesTheDashAndWeightMovesUnitsFromTheGap) {
  struct ElementCase {
    uint8_t Ratio, Weight;
    uint8_t Dash, Gap;
  };
  // The dash is 15 × ratio / 50, rounded: 66 gives 19.8, so 20, and 33 gives 9.9, so 10. Weight
  // moves a unit between dash and gap and keeps their sum, 16 + 4 or 14 + 6 for 20. Ratio 10 would
  // give 3 but counts as out of range, so the dash stays 15.
  for (const ElementCase& c : std::vector<ElementCase>{
           {50, 50, 15, 5},  // the keyer's own
           {66, 50, 20, 5},  // 1:4
           {33, 50, 10, 5},  // 1:2
           {50, 70, 16, 4},  // heavier
           {50, 30, 14, 6},  // lighter
           {50, 0, 15, 5},   // out of range: normal
           {10, 50, 15, 5},  // out of range: 1:3
       }) {
    BoxSettings settings;
    settings.Ratio = c.Ratio;
    settings.Weight = c.Weight;
    const BoxElementUnits units = BoxElements(settings, 5, 15, 5);
    EXPECT_EQ(units.DashUnits, c.Dash) << int{c.Ratio} << " " << int{c.Weight};
    EXPECT_EQ(units.GapUnits, c.Gap) << int{c.Ratio} << " " << int{c.Weight};
  }
}

TEST(BoxSidetone, CodesGiveTheChipsFrequencies) {
  // The frequency is 4000 divided by the code without its high bit: 88h is code 8, so 500. Code 0
  // gives 0 and must not reach the division.
  EXPECT_EQ(BoxSidetoneHz(1), 4000);
  EXPECT_EQ(BoxSidetoneHz(5), 800);
  EXPECT_EQ(BoxSidetoneHz(0x88), 500);  // paddle only: the same frequency
  EXPECT_EQ(BoxSidetoneHz(0), 0);
}

}  // namespace
