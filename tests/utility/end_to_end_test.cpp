// SPDX-License-Identifier: GPL-3.0-or-later
// The utility as an operator uses it: palvek in a tmux terminal, beside a real torba in the
// foreground on a virtual line of the test's own vector folder; the line is read from its
// other end.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/line/line_client.h"
#include "protocol/keyer_protocol.h"
#include "tests/support/child_process.h"
#include "tests/support/tmux_terminal.h"
#include "tests/support/wait.h"
#include "vector_folder_env.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A built program: in the folder the environment names (as ctest sets it), else where this
// build put it.
std::string Bin(const char* variable, const char* program) {
  if (const char* folder = std::getenv(variable))
    return std::string(folder) + "/" + program;
  return std::string(program) == "torba" ? TORBA_PROGRAM : PALVEK_PROGRAM;
}

// torba 1 in the foreground, on the virtual line and without side-tone; SIGTERM ends it.
class Keyer : public ChildProcess {
 public:
  Keyer()
      : ChildProcess({Bin("TORBA_BIN", "torba"), "1"}, EnvironmentWith({{"TORBA_FOREGROUND", "1"},
                                                                        {"TORBA_SIDETONE", "none"},
                                                                        {"TORBA_COM1", ""}})) {}
  ~Keyer() {
    Signal(SIGTERM);
    Wait();
  }
  bool Resident() {
    return WaitUntil([] { return KeyerLoaded(0x60); });
  }
};

// The DTR pulses (key-down runs) and the PTT lead of one transmission, read from the line.
struct Transmission {
  uint64_t LeadTicks = 0;              // PTT on to the first key-down
  std::vector<uint64_t> KeyDownTicks;  // length of each key-down run
};

// Reads the line until PTT has come on and gone off again.
std::optional<Transmission> ReadTransmission(LineClient& line) {
  Transmission sent;
  std::optional<uint64_t> pttOn, keyDown;
  bool keyed = false;
  const auto end = Clock::now() + WaitBound;
  while (Clock::now() < end) {
    const auto change = line.Next(500ms);
    if (!change) {
      if (line.Closed())
        return std::nullopt;
      continue;
    }
    const bool ptt = change->Outputs & LineRts, key = change->Outputs & LineDtr;
    if (ptt && !pttOn)
      pttOn = change->At.Tick;
    if (key && !keyDown) {
      keyDown = change->At.Tick;
      if (!keyed && pttOn)
        sent.LeadTicks = *keyDown - *pttOn;
      keyed = true;
    }
    if (!key && keyDown) {
      sent.KeyDownTicks.push_back(change->At.Tick - *keyDown);
      keyDown.reset();
    }
    if (!ptt && pttOn && keyed)
      return sent;
  }
  return std::nullopt;
}

// Dots and dashes of a transmission: at the built-in speed a dot is 80 ticks and a dash 272.
std::string Elements(const Transmission& sent) {
  std::string out;
  for (uint64_t ticks : sent.KeyDownTicks) out += ticks < 176 ? '.' : '-';
  return out;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { TestVectorFolder(); }

  // The terminal shows a line, then palvek runs, then its exit code is written.
  // A resident keyer with the line attached as the radio, and palvek showing its menu.
  void StartBesideAKeyer() {
    keyer_.emplace();
    ASSERT_TRUE(keyer_->Resident());
    std::string error;
    line_ = LineClient::Attach(1, &error);
    ASSERT_TRUE(line_) << error;
    line_->Next(1s);  // the state at attaching
    StartPalvek();
    ASSERT_TRUE(terminal_.WaitFor("<< ZIRKO TSR CW key >>")) << terminal_.Screen();
  }

  void StartPalvek(const std::string& arguments = "") {
    terminal_.Start("echo 'before palvek'; TORBA_VECTORS=" + TestVectorFolder() + " " +
                    Bin("PALVEK_BIN", "palvek") + " " + arguments + "; echo \"palvek exit $?\"");
  }

  std::optional<Keyer> keyer_;
  std::unique_ptr<LineClient> line_;
  TmuxTerminal terminal_;
};

TEST_F(EndToEnd, WithoutAKeyerTheFourLinesAreWrittenToTheTerminalAndTheExitCodeIs0) {
  StartPalvek();
  ASSERT_TRUE(terminal_.WaitFor("palvek exit")) << terminal_.Screen();
  const std::string expected =
      "before palvek\n"
      "This program can only be used when TORBA tsr is loaded.\n"
      "\n"
      "If TORBA is loaded, and soft. interrupt<>$60 then use\n"
      "PALVEK $XX  - XX is interrupt number\n"
      "palvek exit 0\n";
  EXPECT_EQ(terminal_.Screen().substr(0, expected.size()), expected);
}

TEST_F(EndToEnd, PassTextKeysTheTextAndTsrCheckAnswersOnTheScreen) {
  ASSERT_NO_FATAL_FAILURE(StartBesideAKeyer());
  LineClient& line = *line_;
  terminal_.KeysThen("r", "SWITCH PTT ON/OFF");
  terminal_.KeysThen("Down Down Down", "Enter text to transmit");
  terminal_.KeysThen("Enter", "CW Text:");
  terminal_.Keys("TEST Enter");
  const auto sent = ReadTransmission(line);
  ASSERT_TRUE(sent);
  EXPECT_EQ(Elements(*sent), "-....-");

  terminal_.KeysThen("Escape", "Running LUMINTAR");
  terminal_.KeysThen("o", "Define F1..F10");
  terminal_.KeysThen("t", "bremt ACTIVE");
}

TEST_F(EndToEnd, APresetIsSentAndTheNewPttDelayLeadsTheNextText) {
  ASSERT_NO_FATAL_FAILURE(StartBesideAKeyer());
  LineClient& line = *line_;
  terminal_.KeysThen("o", "Define F1..F10");
  terminal_.KeysThen("d", "Enter F1 text");
  terminal_.KeysThen("f", "F1:");
  terminal_.Keys("EE Enter");
  ASSERT_TRUE(terminal_.WaitGone("F1:")) << terminal_.Screen();
  terminal_.Keys("Escape");
  ASSERT_TRUE(terminal_.WaitGone("Enter F1 text")) << terminal_.Screen();
  terminal_.KeysThen("Escape", "Set parameters");
  terminal_.KeysThen("r", "SWITCH PTT ON/OFF");
  terminal_.Keys("f");  // "F1 text"
  const auto preset = ReadTransmission(line);
  ASSERT_TRUE(preset);
  EXPECT_EQ(Elements(*preset), "..");
  EXPECT_EQ(preset->LeadTicks, 101u) << "the built-in lead of 100 ticks; keyed in the tick after";

  // PTT delay 500 ms: 960 ticks of lead.
  terminal_.KeysThen("Escape", "Running LUMINTAR");
  terminal_.KeysThen("o", "Define F1..F10");
  terminal_.KeysThen("p", "PTT DELAY mS");
  terminal_.Keys("C-y 500 Enter");
  ASSERT_TRUE(terminal_.WaitGone("PTT DELAY mS")) << terminal_.Screen();
  terminal_.KeysThen("Escape", "Set parameters");
  terminal_.KeysThen("r", "Send F1 preset text");
  terminal_.Keys("f");
  const auto next = ReadTransmission(line);
  ASSERT_TRUE(next);
  EXPECT_EQ(Elements(*next), "..");
  EXPECT_EQ(next->LeadTicks, 961u) << "500 ms are 960 ticks";
}

TEST_F(EndToEnd, KeyboardSendingKeysEachKeyAndCtrlBreakEndsWithExitCode255) {
  ASSERT_NO_FATAL_FAILURE(StartBesideAKeyer());
  LineClient& line = *line_;
  terminal_.KeysThen("r", "SWITCH PTT ON/OFF");
  terminal_.KeysThen("Down Down Down Down", "Transmit characters from keyboard, <ESC> to stop");
  terminal_.Keys("Enter");
  terminal_.Keys("t");
  const auto sent = ReadTransmission(line);
  ASSERT_TRUE(sent);
  EXPECT_EQ(Elements(*sent), "-");

  terminal_.Keys("C-c");
  ASSERT_TRUE(terminal_.WaitFor("palvek exit 255")) << terminal_.Screen();
  EXPECT_EQ(terminal_.Screen().substr(0, 33), "before palvek\n^C\npalvek exit 255\n");
}

TEST_F(EndToEnd, ExitGivesTheTerminalBackAsItWas) {
  Keyer keyer;
  ASSERT_TRUE(keyer.Resident());
  StartPalvek();
  ASSERT_TRUE(terminal_.WaitFor("<< ZIRKO TSR CW key >>")) << terminal_.Screen();
  // Colours: the help row yellow on black, the bar's header light cyan on blue.
  const std::string colours = terminal_.Screen(true);
  const std::string helpRow = colours.substr(0, colours.find('\n'));
  EXPECT_NE(helpRow.find("93m"), std::string::npos) << helpRow;
  EXPECT_NE(helpRow.find("40mRunning LUMINTAR"), std::string::npos) << helpRow;
  EXPECT_NE(colours.find("44m"), std::string::npos);
  EXPECT_NE(colours.find("\x1b[96m<< ZIRKO TSR CW key >>"), std::string::npos);
  terminal_.Keys("e");
  ASSERT_TRUE(terminal_.WaitFor("palvek exit 0")) << terminal_.Screen();
  EXPECT_EQ(terminal_.Screen().substr(0, 28), "before palvek\npalvek exit 0\n");
}

}  // namespace
