// SPDX-License-Identifier: GPL-3.0-or-later
// torba-line as a person or a script runs it: its usage, its exit codes, and how long what it
// set holds, beside a real torba in the foreground.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "platform/line/line_client.h"
#include "platform/line/modem_line.h"
#include "tests/support/child_process.h"
#include "tests/support/tmux_terminal.h"
#include "torba_process.h"

namespace {

using Args = std::vector<std::string>;

// Runs torba-line as a separate process and checks its output, its exit codes and the lifetime of
// its settings. The first tests need no keyer. The fixture starts one in the foreground and
// attaches a second client to the same line, so a setting is judged by what another client sees,
// not only by what torba-line prints.
ChildProcess TorbaLine(const Args& args) {
  Args argv{TORBA_LINE_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return ChildProcess(argv, EnvironmentWith({}));
}

TEST(TorbaLineProgram, HelpGoesToStandardOutputAndAnUnknownParameterExitsWithTwo) {
  VectorFolder folder;
  ChildProcess help = TorbaLine({"--help"});
  EXPECT_EQ(help.Wait(Bound), 0);
  EXPECT_TRUE(help.Out().starts_with("usage: torba-line [1|2]")) << help.Out();
  EXPECT_NE(help.Out().find("--hold"), std::string::npos) << help.Out();
  EXPECT_EQ(help.Err(), "");

  // An unknown option, a port other than 1 or 2, and options that exclude each other all get the
  // same answer: exit code 2, with the usage on standard error and nothing on standard output.
  for (const Args& args : {Args{"--frobnicate"}, Args{"3"}, Args{"-h"}, Args{"--once", "--hold"},
                           Args{"--monitor", "--once"}}) {
    SCOPED_TRACE(args[0]);
    ChildProcess refused = TorbaLine(args);
    EXPECT_EQ(refused.Wait(Bound), 2);
    EXPECT_EQ(refused.Out(), "");
    EXPECT_NE(refused.Err().find("usage: torba-line"), std::string::npos) << refused.Err();
  }
}

TEST(TorbaLineProgram, WithoutAKeyerItSaysHowToStartOne) {
  VectorFolder folder;
  ChildProcess line = TorbaLine({"2"});
  EXPECT_EQ(line.Wait(Bound), 1);
  EXPECT_TRUE(line.Err().starts_with("torba-line: no keyer serves " + folder.Path() + "/com2.line"))
      << line.Err();
  EXPECT_NE(line.Err().find("start one with torba 2, or ./run"), std::string::npos) << line.Err();
  EXPECT_EQ(line.Out(), "");
}

class TorbaLineBesideAKeyer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The report on standard output shows that the keyer is up; attaching sooner could find no
    // line to attach to.
    ASSERT_TRUE(keyer_.WaitForOutput("Soft Interrupt", Bound)) << keyer_.Err();
    std::string error;
    observer_ = LineClient::Attach(1, &error);
    ASSERT_TRUE(observer_) << error;
  }
  void TearDown() override {
    keyer_.Signal(SIGTERM);
    EXPECT_EQ(keyer_.Wait(Bound), 0);
  }

  // Whether the dot contact reads closed (DSR low) on the line within the bound.
  bool DotClosed(bool closed) {
    // Polled, because another process makes the change and it may arrive late. The contact is
    // active low: closed means the DSR bit is 0. A call that yields no inputs matches neither
    // state, so the wait goes on.
    return WaitUntil([&] {
      const std::optional<uint8_t> inputs = observer_->Set("");
      return inputs && ((*inputs & LineDsr) == 0) == closed;
    });
  }

  VectorFolder folder_;
  // Declared after folder_ because members are built in order and this one needs the folder's
  // path. Destruction runs in reverse, so the folder outlasts the keyer.
  TorbaProcess keyer_{folder_.Path(), {"1"}, {{"TORBA_FOREGROUND", "1"}}};
  std::unique_ptr<LineClient> observer_;
};

// Typed on a terminal: a setting holds until Ctrl-D ends the input, and then torba-line.
TEST_F(TorbaLineBesideAKeyer, TheEndOfItsInputEndsItAndOpensWhatItClosed) {
  TmuxTerminal terminal;
  terminal.Start("TORBA_VECTORS=" + ShellQuote(folder_.Path()) + " " + TORBA_LINE_PROGRAM +
                 "; echo \"torba-line exit $?\"");
  ASSERT_TRUE(terminal.WaitFor("inputs CTS=1 DSR=1")) << terminal.Screen();
  terminal.KeysThen("DSR=0 Enter", "inputs CTS=1 DSR=0");
  EXPECT_TRUE(DotClosed(true));
  terminal.KeysThen("C-d", "torba-line exit 0");
  EXPECT_TRUE(DotClosed(false)) << "what it set is withdrawn";

  // A script's input ends at once: the setting goes with it.
  ChildProcess script = TorbaLine({"DSR=0"});
  // Exit code 0 here means that the end of input is a normal end, not an error.
  EXPECT_EQ(script.Wait(Bound), 0);
  EXPECT_NE(script.Out().find("inputs CTS=1 DSR=0"), std::string::npos) << script.Out();
  EXPECT_TRUE(DotClosed(false));
}

TEST_F(TorbaLineBesideAKeyer, HoldKeepsItsSettingsWithoutInputUntilTheKeyerEnds) {
  ChildProcess held = TorbaLine({"1", "--hold", "DSR=0"});
  ASSERT_TRUE(held.WaitFor(ChildProcess::Stream::Out, "inputs CTS=1 DSR=0")) << held.Err();
  EXPECT_TRUE(DotClosed(true));
  // Wait gives an empty optional while the process still runs. An exit within the 300 ms would
  // fill it, even with code 0, and fail the check.
  EXPECT_FALSE(held.Wait(std::chrono::milliseconds(300))) << "standard input is at its end";
  EXPECT_TRUE(DotClosed(true));
  // Ending the keyer is the only thing here that releases the held torba-line. The keyer's own
  // exit code is left to TearDown.
  keyer_.Signal(SIGTERM);
  EXPECT_EQ(held.Wait(Bound), 0);
  EXPECT_TRUE(held.Out().ends_with("end DTR=0 RTS=0 (the keyer closed the line)\n")) << held.Out();
}

}  // namespace
