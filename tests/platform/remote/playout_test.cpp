// SPDX-License-Identifier: GPL-3.0-or-later
// The rig end's playout on a virtual clock, fed edges directly.

#include "platform/remote/playout.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/line/modem_line.h"

namespace {

// Drives the playout with hand-made edges and a clock that moves only when a test moves it, then
// compares the line changes with exact times. Packets go in through the fixture in time order, and
// each step of the clock collects the changes that fall due. With the mapping at 0 and a delay of
// 100 ms, an edge of timeline 1000 ms is due at 1100 ms.
constexpr int64_t Ms = 1'000'000;

class PlayoutTest : public ::testing::Test {
 protected:
  PlayoutTest() : playout(Settings()) {}
  static PlayoutSettings Settings() {
    PlayoutSettings settings;
    settings.DelayNs = 100 * Ms;
    settings.SilenceNs = 400 * Ms;
    settings.KeyLimitNs = 2'000 * Ms;
    return settings;
  }
  // The operator's packet at `now` with one edge at timeline `timelineNs` (mapping: 0).
  void Packet(int64_t now, std::optional<LinkEdge> edge = std::nullopt) {
    // Whatever fell due before the packet is played first, so the packet cannot affect changes
    // that precede it.
    RunTo(now);
    playout.Heard(now);
    playout.Map(0);
    if (edge)
      playout.Offer(*edge, now);
    // A second run at the same instant plays an edge that was already overdue on arrival, stamped
    // with the arrival time.
    RunTo(now);
  }
  void RunTo(int64_t end) {
    while (true) {
      // Stepping from one due time to the next runs each change at its own moment rather than all
      // of them at `end`.
      const int64_t next = std::min(playout.NextNs(), end);
      // A due time already past must not turn the clock back.
      now = std::max(now, next);
      while (auto change = playout.Run(now)) changes.push_back(*change);
      // Checked after the run, so that changes due exactly at `end` are included.
      if (next >= end)
        return;
    }
  }
  // Heartbeats every 100 ms up to `end`.
  void Heartbeats(int64_t from, int64_t end) {
    // The spacing stays well below the 400 ms of silence that would drop the link.
    for (int64_t t = from; t <= end; t += 100 * Ms) Packet(t);
  }
  std::vector<PlayoutEvent> Events() {
    std::vector<PlayoutEvent> events;
    // Taking a notice removes it, so a second call gives only what came since.
    for (PlayoutNotice notice; playout.TakeNotice(&notice);) events.push_back(notice.Event);
    return events;
  }

  Playout playout;
  // Moved on by RunTo alone; the parameter of the same name in Packet hides it.
  int64_t now = 0;
  std::vector<PlayoutChange> changes;
};

TEST_F(PlayoutTest, ALateEdgeLengthensTheElementInProgressAndDelaysWhatFollows) {
  Packet(1000 * Ms, LinkEdge{0, 0, 1000 * Ms, LineRts});
  Packet(1010 * Ms, LinkEdge{1, 0, 1010 * Ms, LineRts | LineDtr});
  // The key-up edge of 1050 ms comes 30 ms after its time (1150 ms), the next one in time.
  Packet(1180 * Ms, LinkEdge{2, 0, 1050 * Ms, LineRts});
  Packet(1185 * Ms, LinkEdge{3, 0, 1090 * Ms, LineRts | LineDtr});
  Packet(1190 * Ms, LinkEdge{4, 0, 1130 * Ms, LineRts});
  Heartbeats(1290 * Ms, 1500 * Ms);
  ASSERT_EQ(changes.size(), 5u);
  // The late edge was due at 1150 and plays on arrival at 1180, a shift of 30 ms. The next two
  // keep it: 1090 + 100 + 30 = 1220 and 1130 + 100 + 30 = 1260.
  const int64_t expected[] = {1100, 1110, 1180, 1220, 1260};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(changes[i].AtNs, expected[i] * Ms) << i;
  EXPECT_EQ(playout.ShiftNs(), 30 * Ms);
  EXPECT_EQ(Events(), (std::vector<PlayoutEvent>{PlayoutEvent::LinkUp, PlayoutEvent::Late}));
  // At rest for long enough the extra delay is given back.
  Heartbeats(1600 * Ms, 3500 * Ms);
  EXPECT_EQ(playout.ShiftNs(), 0);
}

TEST_F(PlayoutTest, RepeatsAndEdgesAlreadyPlayedChangeNothing) {
  Packet(1000 * Ms, LinkEdge{5, 0, 1000 * Ms, LineRts});
  Packet(1001 * Ms, LinkEdge{5, 0, 1000 * Ms, LineRts});
  // Number 4 arrives after 5 and has other outputs, so playing it would show as a third change.
  Packet(1002 * Ms, LinkEdge{4, 0, 990 * Ms, LineRts | LineDtr});
  Packet(1020 * Ms, LinkEdge{6, 0, 1020 * Ms, 0});
  Heartbeats(1100 * Ms, 1300 * Ms);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].Outputs, LineRts);
  EXPECT_EQ(changes[1].Outputs, 0);
}

TEST_F(PlayoutTest, MissingEdgesAreSaidAndThePlayoutGoesOn) {
  Packet(1000 * Ms, LinkEdge{0, 0, 1000 * Ms, LineRts});
  // Numbers 1 and 2 never come; edge 3 still plays at its own time, 1050 + 100 = 1150 ms.
  Packet(1050 * Ms, LinkEdge{3, 0, 1050 * Ms, 0});
  Heartbeats(1100 * Ms, 1300 * Ms);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].AtNs, 1150 * Ms);
  const std::vector<PlayoutEvent> events = Events();
  EXPECT_NE(std::find(events.begin(), events.end(), PlayoutEvent::EdgesMissed), events.end());
}

TEST_F(PlayoutTest, AKeyHeldDownBeyondTheLimitIsLetUpUntilTheOperatorsKeyComesUp) {
  Packet(1000 * Ms, LinkEdge{0, 0, 1000 * Ms, LineRts | LineDtr});
  Heartbeats(1100 * Ms, 4000 * Ms);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].Outputs, LineRts) << "the key up, PTT as the operator has it";
  EXPECT_EQ(changes[1].AtNs, 1100 * Ms + 2000 * Ms);
  // PTT alone changes nothing for the key; the key comes back only after the operator's is up.
  Packet(4010 * Ms, LinkEdge{1, 0, 4000 * Ms, LineDtr});
  Packet(4020 * Ms, LinkEdge{2, 0, 4020 * Ms, LineRts});
  Packet(4030 * Ms, LinkEdge{3, 0, 4030 * Ms, LineRts | LineDtr});
  Heartbeats(4100 * Ms, 4300 * Ms);
  ASSERT_EQ(changes.size(), 5u);
  // The operator's key is still down in this edge, but it is held up here, so only the PTT drop
  // shows.
  EXPECT_EQ(changes[2].Outputs, 0);
  EXPECT_EQ(changes[3].Outputs, LineRts);
  EXPECT_EQ(changes[4].Outputs, LineRts | LineDtr);
  EXPECT_EQ(changes[4].AtNs, 4130 * Ms);
}

TEST_F(PlayoutTest, SilenceKeysUpAndDropsPttAtTheBoundAndEdgesOfThePastAreDropped) {
  Packet(1000 * Ms, LinkEdge{0, 0, 1000 * Ms, LineRts | LineDtr});
  RunTo(3000 * Ms);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].Outputs, 0);
  // The last packet was heard at 1000 ms, and 400 ms of silence end at 1400 ms.
  EXPECT_EQ(changes[1].AtNs, 1400 * Ms);
  EXPECT_FALSE(playout.LinkUp());
  // Back: the repeats of what is past stay past; the next edge in time is played.
  Packet(3000 * Ms, LinkEdge{5, 0, 2500 * Ms, LineRts | LineDtr});
  // Due at 3110 ms, still ahead, whereas edge 5 was due at 2600 ms, before the link came back.
  Packet(3010 * Ms, LinkEdge{6, 0, 3010 * Ms, LineRts});
  Heartbeats(3100 * Ms, 3300 * Ms);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[2].Outputs, LineRts);
  EXPECT_EQ(changes[2].AtNs, 3110 * Ms);
  EXPECT_EQ(Events(), (std::vector<PlayoutEvent>{PlayoutEvent::LinkUp, PlayoutEvent::LinkLost,
                                                 PlayoutEvent::LinkUp}));
}

TEST_F(PlayoutTest, WithoutAClockEstimateNothingIsPlayed) {
  playout.Heard(1000 * Ms);
  // Offered without Packet, which would set a mapping. The run ends at 1300 ms, past the 1100 ms
  // the edge would be due but before the silence bound at 1400 ms.
  playout.Offer(LinkEdge{0, 0, 1000 * Ms, LineRts | LineDtr}, 1000 * Ms);
  RunTo(1300 * Ms);
  EXPECT_TRUE(changes.empty());
}

}  // namespace
