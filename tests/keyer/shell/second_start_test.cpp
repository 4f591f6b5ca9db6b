// SPDX-License-Identifier: GPL-3.0-or-later
// A second start while a keyer is resident, and a second copy on another interrupt.

#include <gtest/gtest.h>

#include <string>

#include "keyer_calls.h"
#include "platform/dos/soft_int.h"
#include "platform/line/line_client.h"
#include "protocol/keyer_protocol.h"
#include "tests/support/status_reports.h"
#include "torba_process.h"

namespace {

const std::string& LastLine = StatusReportLastLine;
const std::string& BuiltInReport = DefaultStatusReport;
const std::string Loaded = "TORBA already loaded, parameters:\r\n";
const std::string Reactivated = "TSR Reactivated..\r\n\r\n";
const std::string PortWarning =
    "COM port cannot be changed during operation\r\n"
    "reset computer and run TORBA again.\r\n";

// The next change of the lines, skipping none; fails the test after the bound.
LineChange NextChange(LineClient& line) {
  std::optional<LineChange> change = line.Next(Bound);
  EXPECT_TRUE(change) << "no line change";
  return change.value_or(LineChange{});
}

// A keyer made resident the way the operator does it: the shell gets 0 back at once.
class ResidentKeyer : public ::testing::Test {
 protected:
  void SetUp() override {
    TorbaProcess install(folder.Path(), {"1"});
    ASSERT_EQ(install.Wait(Bound), 0) << install.Err();
    ASSERT_TRUE(install.Out().ends_with(LastLine));
    resident = VectorOwner(folder.Path(), 0x60);
    ASSERT_GT(resident, 0);
  }
  void TearDown() override {
    if (resident > 0) {
      EXPECT_TRUE(TerminateAndWait(resident, Bound));
    }
  }

  VectorFolder folder;
  pid_t resident = -1;
};

TEST_F(ResidentKeyer, ASecondStartReportsBuiltInValuesWhateverItsCommandLine) {
  struct Case {
    std::vector<std::string> Line;
    std::string Output;
  } cases[] = {
      {{"1"}, Loaded + BuiltInReport + Reactivated},
      {{"1", "0", "0", "0", "$61"}, Loaded + BuiltInReport + Reactivated},
      {{}, Loaded + BuiltInReport + Reactivated},
      {{"9"}, Loaded + BuiltInReport + Reactivated},
      {{"02"}, Loaded + BuiltInReport + Reactivated},  // keys COM1 like the loaded keyer
      {{"2", "0"}, Loaded + BuiltInReport + BuiltInReport + PortWarning + Reactivated},
  };
  for (const Case& c : cases) {
    TorbaProcess again(folder.Path(), c.Line);
    EXPECT_EQ(again.Wait(Bound), 1);
    EXPECT_EQ(again.Out(), c.Output);
  }
  EXPECT_EQ(VectorOwner(folder.Path(), 0x60), resident) << "nothing new was installed";
}

TEST_F(ResidentKeyer, ASecondStartReArmsTheLoadedKeyersTimebase) {
  std::string error;
  auto line = LineClient::Attach(1, &error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(NextChange(*line).Outputs, 0) << "key up and PTT off at rest";

  // Without ticks a text gets its PTT but is never keyed...
  Call(CmdDeactivate);
  PassText("E");
  LineChange ptt = NextChange(*line);
  EXPECT_EQ(ptt.Outputs, LineRts);

  // ...until the second start arms the timebase again: its activation drops PTT, and the
  // waiting text is then keyed after its lead.
  TorbaProcess again(folder.Path(), {"1"});
  EXPECT_EQ(again.Wait(Bound), 1);
  LineChange armed = NextChange(*line);
  EXPECT_EQ(armed.Outputs, 0);
  // At most the two characters still in the transmitter complete after it is stopped.
  EXPECT_LE(armed.At.Tick, ptt.At.Tick + 2) << "no ticks ran while the timebase was off";
  LineChange keyed = NextChange(*line);
  EXPECT_EQ(keyed.Outputs, LineDtr | LineRts);
}

TEST(SecondCopy, AKeyerOnAnotherInterruptIsNotFoundAndASecondCopyInstallsOverIt) {
  VectorFolder folder;
  TorbaProcess first(folder.Path(), {"1", "1", "1", "1", "$61"});
  ASSERT_EQ(first.Wait(Bound), 0) << first.Err();
  const pid_t firstPid = VectorOwner(folder.Path(), 0x61);
  ASSERT_GT(firstPid, 0);

  // The presence test looks at 60h only, so the second copy installs, on the same 61h.
  {
    TorbaProcess second(folder.Path(), {"2", "1", "1", "1", "$61"}, {{"TORBA_FOREGROUND", "1"}});
    ASSERT_TRUE(second.WaitForOutput(LastLine, Bound)) << second.Err();
    EXPECT_EQ(second.Out().substr(0, 67),
              "\r\nTORBA Utility V 2.21 b\r\n\r\n\a\aSoftware int. in use, read doc file\r\n");
    EXPECT_EQ(VectorOwner(folder.Path(), 0x61), second.Pid());
    second.Signal(SIGTERM);
    EXPECT_EQ(second.Wait(Bound), 0);
  }
  EXPECT_EQ(VectorOwner(folder.Path(), 0x61), firstPid) << "61h is the first copy's again";
  EXPECT_TRUE(TerminateAndWait(firstPid, Bound));
}

}  // namespace
