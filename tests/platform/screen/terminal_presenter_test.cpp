// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal presenter as a person meets it: the demo program runs in tmux, keys are typed
// with send-keys, and the screen is read back with capture-pane.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/tmux_terminal.h"
#include "tests/support/wait.h"

namespace {

// The demo on a terminal of the given TERM and size; the shell around it writes its exit code
// on the terminal's own screen once the demo has given the terminal back.
void StartDemo(TmuxTerminal& terminal) {
  terminal.Start(std::string(SCREEN_DEMO) + "; echo demo ended $?");
}

// The demo's exit code, once the shell has written it; -1 until then.
int ExitCode(TmuxTerminal& terminal) {
  int code = -1;
  WaitUntil([&] {
    const std::string screen = terminal.Screen();
    const size_t at = screen.find("demo ended ");
    if (at != std::string::npos) {
      code = std::atoi(screen.c_str() + at + 11);
    }
    return code >= 0;
  });
  return code;
}

const std::string Top = "  ╔═══════════════ Keys ═══════════════╗";
const std::string Bottom = "  ╚════════════════════════════════════╝";

}  // namespace

TEST(TerminalPresenterTest, DoubleFramesSixteenColoursAndKeysAsBiosCodes) {
  TmuxTerminal tmux({80, 25}, "tmux-256color");
  StartDemo(tmux);
  ASSERT_TRUE(tmux.WaitFor("Keys")) << tmux.Screen();
  const std::vector<std::string> screen = Lines(tmux.Screen());
  ASSERT_GE(screen.size(), 16u);
  EXPECT_EQ(screen[3], Top);
  EXPECT_EQ(screen[4], "  ║                                    ║");
  EXPECT_EQ(screen[15], Bottom);

  // Light cyan on blue for the frame (bright colours 90..97), yellow on blue inside, white header.
  const std::vector<std::string> coloured = Lines(tmux.Screen(true));
  EXPECT_NE(coloured[3].find("\x1b[96m\x1b[44m╔"), std::string::npos) << coloured[3];
  EXPECT_NE(coloured[3].find("\x1b[97m Keys "), std::string::npos) << coloured[3];
  EXPECT_NE(coloured[0].find("\x1b[93m\x1b[40mScreen test"), std::string::npos) << coloured[0];

  tmux.Keys("F1");
  ASSERT_TRUE(tmux.WaitFor("Key 00 3B")) << tmux.Screen();
  tmux.Keys("Up Down Left Right F10");
  ASSERT_TRUE(tmux.WaitFor("Key 00 44")) << tmux.Screen();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("Key 1B")) << tmux.Screen();
  tmux.Keys("Enter a");
  ASSERT_TRUE(tmux.WaitFor("Key 61")) << tmux.Screen();
  // Inside the frame, each key's line as the demo wrote it.
  std::vector<std::string> keys;
  for (const std::string& line : Lines(tmux.Screen())) {
    const size_t start = line.find("║Key");
    if (start != std::string::npos) {
      std::string key = line.substr(start + 3, 9);
      keys.push_back(key.substr(0, key.find_last_not_of(' ') + 1));
    }
  }
  EXPECT_EQ(keys,
            (std::vector<std::string>{"Key 00 3B", "Key 00 48", "Key 00 50", "Key 00 4B",
                                      "Key 00 4D", "Key 00 44", "Key 1B", "Key 0D", "Key 61"}))
      << tmux.Screen();
  tmux.Keys("q");
  EXPECT_EQ(ExitCode(tmux), 0);
  EXPECT_EQ(tmux.Screen().find("╔"), std::string::npos);  // the terminal's own screen is back
}

TEST(TerminalPresenterTest, TooSmallThenResizedEightColoursAndCtrlCEndsWith255) {
  TmuxTerminal tmux({70, 25}, "screen");
  StartDemo(tmux);
  ASSERT_TRUE(tmux.WaitFor("at least 80 x 25")) << tmux.Screen();
  tmux.Run("resize-window -t test -x 80 -y 25");
  ASSERT_TRUE(tmux.WaitFor("╔")) << tmux.Screen();
  EXPECT_EQ(Lines(tmux.Screen())[3], Top);
  // Eight colours: bright foregrounds are bold.
  const std::vector<std::string> coloured = Lines(tmux.Screen(true));
  EXPECT_NE(coloured[3].find("\x1b[1m\x1b[36m\x1b[44m╔"), std::string::npos) << coloured[3];
  tmux.Keys("C-c");
  EXPECT_EQ(ExitCode(tmux), 255);
  EXPECT_EQ(tmux.Screen().find("╔"), std::string::npos);
}
