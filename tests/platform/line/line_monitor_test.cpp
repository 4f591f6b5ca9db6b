// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/line_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/line/keyed_lines.h"

namespace {

std::string Feed(LineMonitor& monitor, const std::vector<LineChange>& changes) {
  std::string out;
  for (const LineChange& change : changes) out += monitor.Change(change);
  return out;
}

std::vector<LineChange> Sent(const KeyerSettings& settings, const std::string& text) {
  KeyedLines keyer(settings);
  keyer.SendText(text);
  keyer.RunToPttOff();
  return keyer.Changes();
}

TEST(LineMonitorTest, WritesOneFinishedLinePerTransmissionToAFileOrPipe) {
  LineMonitor monitor(LineMonitor::Output::Lines);
  EXPECT_EQ(Feed(monitor, Sent(KeyerSettings{}, "CQ TEST")), "PTT off  29 wpm  CQ TEST\n");
  KeyerSettings slowest;
  slowest.Divisor = 21;
  EXPECT_EQ(Feed(monitor, Sent(slowest, "DE TEST")), "PTT off  22 wpm  DE TEST\n");
  KeyerSettings fastest;
  fastest.Divisor = 1;
  EXPECT_EQ(Feed(monitor, Sent(fastest, "VVV")), "PTT off 461 wpm  VVV\n");
  // A lone dash at the fastest speed: the speed the last transmission left tells it from a dot.
  // Its speed is only as good as one mark whose start the unit's phase may have moved.
  const std::string t = Feed(monitor, Sent(fastest, "T"));
  EXPECT_EQ(t.substr(11), " wpm  T\n") << t;
  EXPECT_NEAR(std::stoi(t.substr(8, 3)), 461, 46) << t;
}

TEST(LineMonitorTest, PttWithoutKeyingIsATransmissionWithoutText) {
  LineMonitor monitor(LineMonitor::Output::Lines);
  EXPECT_EQ(monitor.Change({{10, 0}, 0}), "") << "at rest: nothing";
  EXPECT_EQ(monitor.Change({{20, 0}, LineRts}), "");
  EXPECT_EQ(monitor.Change({{900, 0}, 0}), "PTT off  -- wpm\n");
}

TEST(LineMonitorTest, OnATerminalTheLineIsRewrittenAsTheTextGrows) {
  LineMonitor monitor(LineMonitor::Output::Terminal);
  const std::vector<LineChange> changes = Sent(KeyerSettings{}, "AN");
  std::vector<std::string> writes;
  for (size_t i = 0; i < changes.size(); ++i) {
    writes.push_back(monitor.Change(changes[i]));
    if (i + 1 < changes.size()) {
      // Halfway to the next change, as the screen is refreshed between changes.
      writes.push_back(monitor.Refresh((changes[i].At.Tick + changes[i + 1].At.Tick) / 2));
    }
  }
  std::vector<std::string> shown;
  for (const std::string& write : writes) {
    if (!write.empty())
      shown.push_back(write);
  }
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown.front(), "\rPTT on   -- wpm\033[K") << "PTT comes on before the first mark";
  EXPECT_EQ(shown.back(), "\rPTT off  29 wpm  AN\033[K\n");
  bool sawA = false;
  for (const std::string& write : shown) {
    EXPECT_EQ(write.substr(0, 1), "\r");
    sawA = sawA || write == "\rPTT on   29 wpm  A\033[K";
  }
  EXPECT_TRUE(sawA) << "A shows once its character pause has run";
}

TEST(LineMonitorTest, ALineThatGoesWhileKeyingEndsItsTransmission) {
  LineMonitor monitor(LineMonitor::Output::Lines);
  std::vector<LineChange> changes = Sent(KeyerSettings{}, "AA");
  changes.pop_back();  // PTT never drops
  EXPECT_EQ(Feed(monitor, changes), "");
  EXPECT_EQ(monitor.Close(), "PTT on   29 wpm  AA\n");
  EXPECT_EQ(monitor.Close(), "");
}

TEST(LineMonitorTest, ABeaconShowsEachPassOnItsOwnLine) {
  KeyedLines keyer(KeyerSettings{});
  keyer.SendText("VVV@1");
  keyer.Run(16'000);  // three passes of about 5150 ticks each, and the lead of a fourth
  LineMonitor monitor(LineMonitor::Output::Lines);
  EXPECT_EQ(Feed(monitor, keyer.Changes()),
            "PTT off  29 wpm  VVV\nPTT off  29 wpm  VVV\nPTT off  29 wpm  VVV\n");
}

}  // namespace
