// SPDX-License-Identifier: GPL-3.0-or-later
// ./run as the operator starts it, in a tmux terminal: the real script and the built programs,
// with the build step standing aside (a stage folder holds the script, the built programs at the
// places it runs them, and a cmake and a scripts/deps that do nothing).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "protocol/keyer_protocol.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tmux_terminal.h"
#include "tests/support/wait.h"
#include "vector_folder_env.h"

namespace {

namespace fs = std::filesystem;

void WriteScript(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << text;
  fs::permissions(path, fs::perms::owner_all);
}

class RunScript : public ::testing::Test {
 protected:
  RunScript() {
    const fs::path stage = stage_.Path();
    fs::copy_file(TORBA_RUN_SCRIPT, stage / "run");
    WriteScript(stage / "scripts/deps", "exit 0\n");
    WriteScript(stage / "bin/cmake", "exit 0\n");
    fs::create_directories(stage / "build/keyer");
    fs::create_directories(stage / "build/utility");
    fs::create_symlink(TORBA_PROGRAM, stage / "build/keyer/torba");
    fs::create_symlink(PALVEK_PROGRAM, stage / "build/utility/palvek");
  }
  ~RunScript() override { CommandOutput(Environment("") + "./run stop"); }

  // The stage's environment for the script, with the keyer's COM1 set to device (or unset).
  std::string Environment(const std::string& device) {
    return "cd " + ShellQuote(stage_.Path()) + " && PATH=" + ShellQuote(stage_.Path() + "/bin:") +
           "\"$PATH\" TORBA_VECTORS=" + ShellQuote(TestVectorFolder()) +
           " TORBA_SIDETONE=none TORBA_FOREGROUND= TORBA_COM1=" + ShellQuote(device) + " ";
  }

  void StartRun(TmuxTerminal& terminal, const std::string& device = "") {
    terminal.Start(Environment(device) + "./run; echo \"run exit $?\"");
  }

  TempFolder stage_{"torba-run"};
};

TEST_F(RunScript, AKeyerThatDidNotInstallEndsRunWithItsLinesAndExitCode) {
  TmuxTerminal terminal;
  StartRun(terminal, "/nonexistent/ttyUSB9");
  ASSERT_TRUE(terminal.WaitFor("run exit 1")) << terminal.Screen();
  const std::string screen = terminal.Screen();
  EXPECT_NE(screen.find("TORBA Utility V 2.21 b"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Unable to install TORBA"), std::string::npos) << screen;
  EXPECT_NE(screen.find("cannot open /nonexistent/ttyUSB9"), std::string::npos) << screen;
  EXPECT_NE(screen.find("the keyer did not install (exit code 1)"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("ZIRKO"), std::string::npos) << "the utility never opened";
  EXPECT_FALSE(KeyerLoaded(0x60));
}

TEST_F(RunScript, TheKeyerSpeaksFirstAndTheUtilityOpensOnItAlsoWhenItWasResident) {
  struct Case {
    const char* Said;  // a line of the keyer's
    const char* Told;  // and another
  } cases[] = {
      {"CWPORT = COM1:", "torba: COM1 is the virtual line"},       // its notice too
      {"TSR Reactivated..", "TORBA already loaded, parameters:"},  // the second start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Said);
    // A terminal of its own for each start: a tmux server just killed may still hold its
    // socket when the next session is asked for.
    TmuxTerminal terminal;
    StartRun(terminal);
    ASSERT_TRUE(terminal.WaitFor("Enter opens the settings utility.")) << terminal.Screen();
    const std::string screen = terminal.Screen();
    EXPECT_NE(screen.find(c.Said), std::string::npos) << screen;
    EXPECT_NE(screen.find(c.Told), std::string::npos) << screen;
    EXPECT_EQ(screen.find("ZIRKO"), std::string::npos) << "not before the operator goes on";
    EXPECT_TRUE(KeyerLoaded(0x60));
    terminal.KeysThen("Enter", "<< ZIRKO TSR CW key >>");
  }
}

}  // namespace
