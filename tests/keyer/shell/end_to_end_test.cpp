// SPDX-License-Identifier: GPL-3.0-or-later
// torba 1 in the foreground on the virtual line, driven through its interrupt like the utility
// drives it, with the line changes read back as a radio sees them.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "keyer_calls.h"
#include "platform/dos/soft_int.h"
#include "platform/line/line_client.h"
#include "protocol/keyer_protocol.h"
#include "tests/support/status_reports.h"
#include "torba_process.h"

namespace {

const std::string& LastLine = StatusReportLastLine;

class Station : public ::testing::Test {
 protected:
  void SetUp() override {
    trace = folder.Path() + "/lines.vcd";
    torba = std::make_unique<TorbaProcess>(
        folder.Path(), std::vector<std::string>{"1"},
        std::map<std::string, std::string>{{"TORBA_FOREGROUND", "1"}, {"TORBA_TRACE", trace}});
    ASSERT_TRUE(torba->WaitForOutput(LastLine, Bound)) << torba->Err();
    std::string error;
    line = LineClient::Attach(1, &error);
    ASSERT_TRUE(line) << error;
    ASSERT_EQ(Next().Outputs, 0) << "key up and PTT off at rest";
  }
  void TearDown() override {
    if (torba) {
      torba->Signal(SIGTERM);
      EXPECT_EQ(torba->Wait(Bound), 0);
    }
  }

  LineChange Next() {
    std::optional<LineChange> change = line->Next(Bound);
    EXPECT_TRUE(change) << "no line change";
    return change.value_or(LineChange{});
  }

  // The four changes of one "E": PTT, key down, key up, PTT off. Returns their ticks.
  std::array<uint64_t, 4> OneE() {
    std::array<uint64_t, 4> ticks{};
    const uint8_t expected[4] = {LineRts, LineRts | LineDtr, LineRts, 0};
    for (int i = 0; i < 4; ++i) {
      LineChange change = Next();
      EXPECT_EQ(change.Outputs, expected[i]) << "change " << i;
      ticks[i] = change.At.Tick;
    }
    return ticks;
  }

  VectorFolder folder;
  std::string trace;
  std::unique_ptr<TorbaProcess> torba;
  std::unique_ptr<LineClient> line;
};

TEST_F(Station, ATextIsKeyedAfterItsLeadAndReleasedAfterItsPause) {
  PassText("E");
  const auto e = OneE();
  // The command lands between two ticks: the dot is keyed in the 101st tick after it, cut by
  // the unit phase to between 65 and 80 ticks, and PTT drops 320 ticks after the key.
  EXPECT_GE(e[1] - e[0], 100u);
  EXPECT_LE(e[1] - e[0], 101u);
  EXPECT_GE(e[2] - e[1], 65u);
  EXPECT_LE(e[2] - e[1], 80u);
  EXPECT_EQ(e[3] - e[2], 320u);

  std::ifstream vcd(trace);
  std::stringstream content;
  content << vcd.rdbuf();
  EXPECT_NE(content.str().find("$var"), std::string::npos) << "the trace holds the lines";
}

TEST_F(Station, ABeaconRepeatsAfterItsPause) {
  PassText("E@1");
  const auto first = OneE();
  const auto second = OneE();
  // One second of pause is 1924 ticks; PTT is off for one tick more, then the lead.
  EXPECT_EQ(second[0] - first[3], 1925u);
  EXPECT_EQ(second[1] - second[0], 100u);
  EXPECT_EQ(second[3] - second[2], 320u);
  Call(CmdPttToggle);  // ends the beacon
}

TEST_F(Station, DeactivateStopsTheTicksAndActivateStartsThemAgain) {
  Call(CmdDeactivate);
  PassText("E");
  LineChange ptt = Next();
  EXPECT_EQ(ptt.Outputs, LineRts);
  // Let real time pass with the timebase off: no tick may count meanwhile.
  EXPECT_FALSE(line->Next(std::chrono::milliseconds(100)));
  Call(CmdActivate);
  LineChange armed = Next();
  EXPECT_EQ(armed.Outputs, 0) << "activation sets PTT off and key up";
  // At most the two characters still in the transmitter complete after it is stopped.
  EXPECT_LE(armed.At.Tick, ptt.At.Tick + 2);
  EXPECT_GE(armed.At.TimelineNs - ptt.At.TimelineNs, 100'000'000);
  LineChange keyed = Next();
  EXPECT_EQ(keyed.Outputs, LineRts | LineDtr) << "the waiting text goes out";
  EXPECT_GE(keyed.At.Tick - armed.At.Tick, 100u);
}

// The last value the trace gives a signal ("DTR", "RTS"), or '?' when it names none.
char LastTraced(const std::string& vcd, const std::string& signal) {
  const size_t declared = vcd.find(" " + signal + " $end");
  if (declared == std::string::npos) {
    return '?';
  }
  const char code = vcd[declared - 1];
  char value = '?';
  std::istringstream lines(vcd);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() == 2 && line[1] == code && (line[0] == '0' || line[0] == '1')) {
      value = line[0];
    }
  }
  return value;
}

TEST_F(Station, SigtermWhileKeyingLeavesKeyUpAndPttOffAndTheVectorFree) {
  PassText("TTTTTTTTTT");
  ASSERT_EQ(Next().Outputs, LineRts);
  ASSERT_EQ(Next().Outputs, LineRts | LineDtr);
  torba->Signal(SIGTERM);
  EXPECT_EQ(torba->Wait(Bound), 0);
  torba.reset();
  EXPECT_FALSE(KeyerLoaded(0x60));

  // The trace keeps every change up to the end: the key is up and PTT off.
  std::ifstream file(trace);
  std::stringstream vcd;
  vcd << file.rdbuf();
  EXPECT_EQ(LastTraced(vcd.str(), "DTR"), '0') << vcd.str();
  EXPECT_EQ(LastTraced(vcd.str(), "RTS"), '0') << vcd.str();
  // A client still watching sees key up and PTT off, then the line go.
  std::optional<LineChange> final;
  while (std::optional<LineChange> change = line->Next(Bound)) {
    final = change;
  }
  EXPECT_TRUE(line->Closed());
  ASSERT_TRUE(final) << "no line change after SIGTERM";
  EXPECT_EQ(final->Outputs, 0) << "key up and PTT off";
}

// The key's runs in a trace while PTT is on, from the first key down: how long DTR stayed at
// each value, in microseconds of the timeline.
struct TracedRun {
  bool Down;
  int64_t Us;
};
std::vector<TracedRun> KeyRunsOf(const std::string& vcd) {
  std::vector<TracedRun> runs;
  std::istringstream lines(vcd.substr(vcd.find("$enddefinitions")));
  int64_t time = 0, since = -1;
  bool dtr = false, rts = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 1 && line[0] == '#') {
      time = std::stoll(line.substr(1));
    } else if (line == "1!" || line == "0!") {
      const bool down = line[0] == '1';
      if (since >= 0 && rts) {
        runs.push_back({dtr, time - since});
      }
      if (rts && (down || since >= 0)) {
        since = time;
      }
      dtr = down;
    } else if (line == "1\"" || line == "0\"") {
      rts = line[0] == '1';
      if (!rts) {
        since = -1;
      }
    }
  }
  return runs;
}

TEST_F(Station, AStoppedProcessDelaysTheTextAndLengthensOnlyTheElementItCut) {
  PassText("PARIS PARIS");
  ASSERT_EQ(Next().Outputs, LineRts);
  ASSERT_EQ(Next().Outputs, LineRts | LineDtr);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // into the text
  ASSERT_EQ(kill(torba->Pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_EQ(kill(torba->Pid(), SIGCONT), 0);
  for (std::optional<LineChange> change; (change = line->Next(Bound)) && change->Outputs != 0;) {
  }
  torba->Signal(SIGTERM);
  ASSERT_EQ(torba->Wait(Bound), 0);
  const std::string notices = torba->Err();
  EXPECT_NE(notices.find("torba: COM1 stalled for "), std::string::npos) << notices;
  torba.reset();

  std::ifstream file(trace);
  std::stringstream vcd;
  vcd << file.rdbuf();
  const std::vector<TracedRun> runs = KeyRunsOf(vcd.str());
  // PARIS twice: .--. .- .-. .. ... as keyed runs in ticks, each followed by the gap after it
  // (81 in a character, 321 after one, 801 after a word; none after the last).
  const std::string morse[] = {".--.", ".-", ".-.", "..", "..."};
  std::vector<TracedRun> expected;
  for (int word = 0; word < 2; ++word) {
    for (int letter = 0; letter < 5; ++letter) {
      for (size_t element = 0; element < morse[letter].size(); ++element) {
        expected.push_back({true, morse[letter][element] == '.' ? 79 : 239});
        const bool lastOfLetter = element + 1 == morse[letter].size();
        expected.push_back({false, !lastOfLetter ? 81 : letter < 4 ? 321 : 801});
      }
    }
  }
  expected.pop_back();
  ASSERT_EQ(runs.size(), expected.size()) << vcd.str();
  // No run is shortened; the one the stop cut holds it. On a loaded machine the clock may wake
  // a few milliseconds late now and then, which delays a run as a stall does: such a run may
  // be a little longer, never by a stop's length.
  int holdingTheStop = 0;
  for (size_t i = 1; i < runs.size(); ++i) {  // the first dot is cut by the unit's phase
    const int64_t nominalUs = expected[i].Us * 1'000'000 / 1920;
    EXPECT_EQ(runs[i].Down, expected[i].Down) << "run " << i;
    EXPECT_GE(runs[i].Us, nominalUs - 2) << "run " << i << " is not shortened";
    if (runs[i].Us >= 1'500'000) {
      ++holdingTheStop;
    } else {
      EXPECT_LE(runs[i].Us, nominalUs + 50'000) << "run " << i;
    }
  }
  EXPECT_EQ(holdingTheStop, 1) << "the stop lengthens the run it cut\n" << notices;
}

}  // namespace
