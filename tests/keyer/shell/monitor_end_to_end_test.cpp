// SPDX-License-Identifier: GPL-3.0-or-later
// torba-line --monitor beside torba 1 on the virtual line: what the keyer keys through its
// interrupt (texts at the utility's slowest, built-in and fastest speeds, a beacon), from its
// network front (a logger's message with speed changes in it) and from a squeezed paddle set
// through the line's inputs comes out as text, one line a transmission. And the monitor beside
// the network front on the virtual clock, reading what loggers send.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "keyer/shell/net_items.h"
#include "keyer_calls.h"
#include "net_station.h"
#include "platform/line/line_client.h"
#include "platform/line/line_monitor.h"
#include "platform/line/morse_decoder.h"
#include "tests/support/loopback_udp.h"
#include "tests/support/status_reports.h"
#include "tests/support/tmux_terminal.h"
#include "tests/support/udp_relay.h"
#include "torba_process.h"

namespace {

// The lines a monitor writes for the network front's keying of requests, each a speed (0 for
// none) and a text as a logger sends them, queued one after the other.
std::string MonitorLines(const std::vector<std::pair<int, std::string>>& requests) {
  NetStation station;
  for (const auto& request : requests) {
    if (request.first != 0) {
      station.Locked([&] { station.keyer.SetSpeed(request.first); });
    }
    EXPECT_TRUE(station.QueueText(request.second)) << request.second;
  }
  station.RunUntilQuiet();
  LineMonitor monitor(LineMonitor::Output::Lines);
  std::string lines;
  for (const Edge& edge : station.Edges()) {
    lines += monitor.Change({{edge.Tick, 0}, edge.Outputs});
  }
  return lines + monitor.Close();
}

TEST(MonitorOnTheVirtualClock, LoggersMessagesWithSpeedChangesReadAsSent) {
  struct Case {
    const char* Name;
    std::vector<std::pair<int, std::string>> Requests;
    const char* Lines;
  };
  const Case cases[] = {
      {"tlf's speed changes at its start-up speed",
       {{24, "DL1ABC ++5NN--14"}},
       "PTT off  24 wpm  DL1ABC 5NN14\n"},
      {"tlf's at 20 wpm", {{20, "DL1ABC ++5NN--14"}}, "PTT off  20 wpm  DL1ABC 5NN14\n"},
      {"xlog's macros",
       {{25, "++++DL1ABC---- 5NN"}, {0, " ----TU++++"}},
       "PTT off  17 wpm  DL1ABC 5NN TU\n"},
      {"texts at 10, 20 and 35 wpm queued at once, in one PTT spell",
       {{10, "CQ TEST DE DL1ABC"}, {20, " CQ TEST DE DL1ABC"}, {35, " CQ TEST DE DL1ABC"}},
       "PTT off  35 wpm  CQ TEST DE DL1ABC CQ TEST DE DL1ABC CQ TEST DE DL1ABC\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MonitorLines(c.Requests), c.Lines) << c.Name;
  }
}

const std::string& LastLine = StatusReportLastLine;
using Stream = ChildProcess::Stream;

// torba-line 1 --monitor with its standard output and error read back.
class MonitorProcess : public ChildProcess {
 public:
  MonitorProcess() : ChildProcess({TORBA_LINE_PROGRAM, "1", "--monitor"}, EnvironmentWith({})) {}
};

class MonitorEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    torba = std::make_unique<TorbaProcess>(
        folder.Path(), std::vector<std::string>{"1"},
        std::map<std::string, std::string>{{"TORBA_FOREGROUND", "1"},
                                           {"TORBA_NET", std::to_string(port)}});
    ASSERT_TRUE(torba->WaitForOutput(LastLine, Bound)) << torba->Err();
    monitor = std::make_unique<MonitorProcess>();
    ASSERT_TRUE(monitor->WaitFor(Stream::Err, "monitoring COM1")) << "the monitor has attached";
  }
  void TearDown() override {
    if (torba) {
      torba->Signal(SIGTERM);
      EXPECT_EQ(torba->Wait(Bound), 0);
    }
  }

  VectorFolder folder;
  int port = FreeUdpPort();
  std::unique_ptr<TorbaProcess> torba;
  std::unique_ptr<MonitorProcess> monitor;
};

TEST_F(MonitorEndToEnd, TextsShowExactlyAtTheSlowestBuiltInAndFastestSpeeds) {
  struct Case {
    uint16_t CharsPerMinute;
    const char* Line;
  };
  const Case cases[] = {
      {11, "PTT off  22 wpm  CQ DE TEST\n"},
      {80, "PTT off  29 wpm  CQ DE TEST\n"},
      {259, "PTT off 461 wpm  CQ DE TEST\n"},
  };
  for (const Case& c : cases) {
    Call(CmdPresetSpeed, c.CharsPerMinute);
    PassText("CQ DE TEST");
    EXPECT_TRUE(monitor->WaitFor(Stream::Out, c.Line))
        << c.CharsPerMinute << ": " << monitor->Out();
  }
}

// tlf sets its speed and then sends its exchange message, whose "+" and "-" change the speed
// by 2 wpm inside the text.
TEST_F(MonitorEndToEnd, TlfsSpeedChangeMessageReadsAsSent) {
  LoopbackSender tlf(port);
  tlf.Send(
      "\x1b"
      "224");
  tlf.Send("DL1ABC ++5NN--14");
  EXPECT_TRUE(monitor->WaitFor(Stream::Out, "PTT off  24 wpm  DL1ABC 5NN14\n")) << monitor->Out();
}

TEST_F(MonitorEndToEnd, EachPassOfABeaconIsALine) {
  PassText("VV@1");
  EXPECT_TRUE(monitor->WaitFor(Stream::Out, "PTT off  29 wpm  VV\nPTT off  29 wpm  VV\n"))
      << monitor->Out();
  Call(CmdPttToggle);  // ends the beacon
}

TEST_F(MonitorEndToEnd, ASqueezedPaddleShowsTheCharacterItKeyed) {
  std::string error;
  std::unique_ptr<LineClient> paddle = LineClient::Attach(1, &error);
  ASSERT_TRUE(paddle) << error;
  ASSERT_TRUE(paddle->Next(Bound)) << "the state on attaching";
  // Squeezed from rest: dash, dot, dash ... Let go once the third element is keyed; how many
  // more follow depends on when the release lands, so the elements are read off the line.
  ASSERT_TRUE(paddle->Set("DSR=0 DCD=0", &error)) << error;
  std::string pattern;
  uint64_t down = 0;
  int marks = 0;
  bool released = false;
  while (true) {
    std::optional<LineChange> change = paddle->Next(Bound);
    ASSERT_TRUE(change) << "the paddle's keying ends with PTT off";
    if (change->Outputs & LineDtr) {
      down = change->At.Tick;
      if (++marks == 3 && !released) {
        ASSERT_TRUE(paddle->Set("DSR=1 DCD=1", &error)) << error;
        released = true;
      }
    } else if (down) {
      // At the built-in speed a dot is keyed for 79 ticks and a dash for 239.
      pattern += change->At.Tick - down < 160 ? '.' : '-';
      down = 0;
    }
    if (!(change->Outputs & LineRts)) {
      break;
    }
  }
  ASSERT_GE(pattern.size(), 3u);
  EXPECT_EQ(pattern.substr(0, 3), "-.-");
  const std::string line = std::string("PTT off  29 wpm  ") + MorseCharacter(pattern) + "\n";
  EXPECT_TRUE(monitor->WaitFor(Stream::Out, line)) << pattern << ": " << monitor->Out();
}

// On a terminal each transmission's line is rewritten in place while it runs and stays when it
// ends.
TEST_F(MonitorEndToEnd, OnATerminalEachTransmissionIsOneLine) {
  TmuxTerminal terminal({80, 10});
  terminal.Start("TORBA_VECTORS=" + ShellQuote(folder.Path()) + " " + TORBA_LINE_PROGRAM +
                 " --monitor");
  ASSERT_TRUE(terminal.WaitFor("monitoring COM1")) << terminal.Screen();
  PassText("CQ CQ");
  EXPECT_TRUE(terminal.WaitFor("PTT on   29 wpm  CQ")) << "shown while it is keyed";
  ASSERT_TRUE(terminal.WaitFor("PTT off  29 wpm  CQ CQ")) << terminal.Screen();
  PassText("TEST");
  ASSERT_TRUE(terminal.WaitFor("PTT off  29 wpm  TEST")) << terminal.Screen();
  const std::vector<std::string> rows = Lines(terminal.Screen());
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[1], "PTT off  29 wpm  CQ CQ");
  EXPECT_EQ(rows[2], "PTT off  29 wpm  TEST");
}

// Ctrl-C in the middle of a transmission: the monitor writes what it has read and ends.
TEST_F(MonitorEndToEnd, AnInterruptFinishesTheLineItShows) {
  std::string error;
  std::unique_ptr<LineClient> watch = LineClient::Attach(1, &error);
  ASSERT_TRUE(watch) << error;
  PassText("TEST TEST");
  int keyed = 0;
  while (keyed < 6) {
    std::optional<LineChange> change = watch->Next(Bound);
    ASSERT_TRUE(change);
    keyed += change->Outputs & LineDtr ? 1 : 0;
  }
  monitor->Signal(SIGINT);
  EXPECT_EQ(monitor->Wait(), 0);
  EXPECT_EQ(monitor->Out().substr(0, 17), "PTT on   29 wpm  ") << monitor->Out();
  EXPECT_EQ(monitor->Out().back(), '\n');
}

TEST_F(MonitorEndToEnd, TheMonitorEndsWhenTheKeyerDoes) {
  torba->Signal(SIGTERM);
  EXPECT_EQ(torba->Wait(Bound), 0);
  torba.reset();
  EXPECT_EQ(monitor->Wait(), 0);
}

}  // namespace
