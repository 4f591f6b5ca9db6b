// SPDX-License-Identifier: GPL-3.0-or-later
// torba on a real terminal (tmux): the lines start where they should and the banner is bold.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/status_reports.h"
#include "tests/support/tmux_terminal.h"
#include "torba_process.h"

namespace {

// Runs torba in a tmux terminal and reads the screen twice, first as plain text for the layout and
// then with its escape sequences for the bold banner. The keyer stays resident after the shell has
// its exit code, so the test ends it through its vector.
TEST(TorbaOnATerminal, LinesStartInColumnOneAndOnlyTheBannerIsBold) {
  if (std::system("command -v tmux >/dev/null") != 0) {
    GTEST_SKIP() << "tmux is not installed";
  }
  VectorFolder folder;
  TmuxTerminal terminal;
  const char* bin = std::getenv("TORBA_BIN");
  terminal.Start("TORBA_VECTORS=" + folder.Path() + " TORBA_SIDETONE=none " +
                 std::string(bin ? bin : ".") + "/torba 1 2>/dev/null; echo exit $?");
  ASSERT_TRUE(terminal.WaitFor("exit 0")) << terminal.Screen();
  const std::string screen = terminal.Screen();
  EXPECT_EQ(screen.substr(0, screen.find("exit 0")),
            "\n"
            "TORBA Utility V 2.21 b\n"
            "\n"
            "Software int. OK\n"
            "\n" +
                AsOnScreen(DefaultStatusReport));
  const std::string colours = terminal.Screen(true);
  const size_t banner = colours.find("TORBA Utility");
  const size_t bold = colours.rfind("\x1b[1m", banner);
  ASSERT_NE(bold, std::string::npos) << colours;
  // The search starts past the four characters of the bold sequence itself. If no sequence
  // followed, npos would pass the first check below and fail the second.
  const size_t normal = colours.find("\x1b[", bold + 4);
  EXPECT_GT(normal, banner) << "bold lasts to the banner";
  EXPECT_LT(normal, colours.find("Software int.")) << "and ends before the next line";

  // The resident keyer is not a child of the test, so its pid comes from the vector's socket.
  const pid_t resident = VectorOwner(folder.Path(), 0x60);
  ASSERT_GT(resident, 0);
  EXPECT_TRUE(TerminateAndWait(resident, Bound));
}

}  // namespace
