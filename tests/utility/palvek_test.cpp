// SPDX-License-Identifier: GPL-3.0-or-later
#include "utility/palvek.h"

#include <gtest/gtest.h>

#include "recording_keyer.h"
#include "tests/support/kit_on_script.h"

namespace {

// A recording keyer that answers the TSR check on the caller's console, as the keyer does. The
// utility ends its keyer client before it returns: the calls are kept in *kept then.
class AnsweringKeyer : public RecordingKeyer {
 public:
  AnsweringKeyer(ConsoleSink console, std::vector<SentCall>* kept)
      : console_(std::move(console)), kept_(kept) {}
  ~AnsweringKeyer() override { *kept_ = Calls; }
  void CallKeyer(uint8_t command, uint16_t argument) override {
    RecordingKeyer::CallKeyer(command, argument);
    if (command == CmdTsrCheck)
      console_("bremt ACTIVE\r\n");
  }

 private:
  ConsoleSink console_;
  std::vector<SentCall>* kept_;
};

struct Started {
  int Made = 0;
  uint8_t SoftIntNo = 0;
  bool Loaded = true;
  std::vector<SentCall> Calls;  // what the keyer client received, once it has ended

  KeyerClientMaker Maker() {
    return [this](uint8_t softIntNo, ConsoleSink console) {
      ++Made;
      SoftIntNo = softIntNo;
      auto keyer = std::make_unique<AnsweringKeyer>(std::move(console), &Calls);
      keyer->Loaded = Loaded;
      return keyer;
    };
  }
};

TEST(Palvek, ARefusedParameterIsReportedBeforeAnythingIsDrawn) {
  for (const char* param : {"60", "$100", "abc", "$"}) {
    KitOnScript s{EditPrompts::InWindow};
    Started started;
    const PalvekEnd end = RunPalvek(s.Kit, param, started.Maker());
    EXPECT_EQ(end.ExitCode, 0);
    EXPECT_EQ(s.Keys.LineOutputText(),
              "Invalid parameter for soft. interrupt, valid $60 - $255\r\n");
    EXPECT_EQ(started.Made, 0) << "the keyer is not touched";
    EXPECT_TRUE(s.Keys.Screens().empty()) << "nothing drawn";
  }
}

TEST(Palvek, AMissingKeyerIsReportedBeforeAnythingIsDrawn) {
  KitOnScript s{EditPrompts::InWindow};
  Started started;
  started.Loaded = false;
  const PalvekEnd end = RunPalvek(s.Kit, "", started.Maker());
  EXPECT_EQ(end.ExitCode, 0);
  EXPECT_EQ(started.SoftIntNo, 0x60);
  EXPECT_EQ(s.Keys.LineOutputText(),
            "This program can only be used when TORBA tsr is loaded.\r\n"
            "\r\n"
            "If TORBA is loaded, and soft. interrupt<>$60 then use\r\n"
            "PALVEK $XX  - XX is interrupt number\r\n");
  EXPECT_TRUE(s.Keys.Screens().empty()) << "nothing drawn";
  EXPECT_TRUE(started.Calls.empty());
}

TEST(Palvek, RunsTheMenuOnTheNamedInterruptAndErasesItAtTheEnd) {
  KitOnScript s{EditPrompts::InWindow};
  Started started;
  s.Keys.Add({CharKey('o'), CharKey('t'), KeyEsc, CharKey('e')});  // TSR Check, then Exit
  const PalvekEnd end = RunPalvek(s.Kit, "$61", started.Maker());
  EXPECT_EQ(end.ExitCode, 0);
  EXPECT_FALSE(end.MenuFailed);
  EXPECT_EQ(started.SoftIntNo, 0x61);
  EXPECT_EQ(started.Calls, std::vector<SentCall>{Cmd(CmdTsrCheck)});
  EXPECT_FALSE(s.Keys.Screens().empty());

  // The keyer's answer was written on the screen below the menu; taking the menu away leaves
  // the screen as it was cleared, apart from that line.
  const int answerRow = 23;
  EXPECT_EQ(s.Text(answerRow, 1, 13), "bremt ACTIVE ");
  for (int row = 1; row <= ScreenRows; ++row) {
    if (row == answerRow)
      continue;
    EXPECT_EQ(s.Kit.Screen().RowText(row), std::string(ScreenColumns, ' ')) << "row " << row;
  }
}

// A Ctrl-Break pressed in the menu waits for the utility's own console line or key read; the
// keyer's answer to the TSR check is the keyer's text, so it neither ends the utility nor is lost.
TEST(Palvek, TheKeyersAnswerLeavesARememberedCtrlBreakWaiting) {
  KitOnScript s{EditPrompts::InWindow};
  Started started;
  s.Keys.Add({KeyCtrlBreak, CharKey('o'), CharKey('t'), KeyEsc, CharKey('e')});
  PalvekEnd end;
  EXPECT_NO_THROW(end = RunPalvek(s.Kit, "", started.Maker()));
  EXPECT_EQ(end.ExitCode, 0);
  EXPECT_EQ(s.Text(23, 1, 13), "bremt ACTIVE ");
  EXPECT_TRUE(s.Kit.BreakPending());
}

}  // namespace
