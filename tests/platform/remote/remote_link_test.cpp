// SPDX-License-Identifier: GPL-3.0-or-later
// The remote link end to end on a virtual clock: the keyer's own keying (texts and paddle) from
// the operator's side through an impaired path to the rig's line.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "link_simulation.h"
#include "platform/line/keyed_lines.h"
#include "platform/line/modem_line.h"
#include "platform/remote/link_packet.h"

namespace {

constexpr int64_t Ms = 1'000'000;
constexpr int64_t TickNs = 520'833;  // rounded; durations are compared in whole ticks

// The keyer's changes for a text at `charsPerMinute` (the utility's speed: 100 is 20 words a
// minute), from the first PTT on to PTT off.
std::vector<LineChange> TextKeying(const std::string& text, int charsPerMinute) {
  KeyedLines keyer(KeyerSettings::FromPrompts(charsPerMinute, 30, 10, 30));
  keyer.Run(10);
  keyer.SendText(text);
  keyer.Run(1);
  keyer.RunToPttOff();
  keyer.Run(1);
  return keyer.Changes();
}

// A hand on the paddle: a seeded run of dots, dashes and squeezes with pauses between them.
std::vector<LineChange> PaddleKeying(int charsPerMinute, uint32_t seed) {
  KeyedLines keyer(KeyerSettings::FromPrompts(charsPerMinute, 30, 10, 30));
  std::mt19937 random(seed);
  keyer.Run(10);
  int keyDowns = 0;
  for (int i = 0; i < 40; ++i) {
    const int kind = static_cast<int>(random() % 3);
    keyer.Paddle(kind != 1, kind != 0);
    keyDowns += kind == 2 ? 2 : 1;
    keyer.RunToKeyDowns(keyDowns);
    keyer.Paddle(false, false);
    keyer.RunToNextElement();
    keyer.Run(random() % 4 == 0 ? 200 + random() % 1500 : random() % 40);
  }
  keyer.RunToPttOff();
  keyer.Run(1);
  return keyer.Changes();
}

// Each change's outputs, and the time from the one before in whole ticks.
struct KeyRun {
  uint8_t Outputs;
  int64_t Ticks;
  bool operator==(const KeyRun&) const = default;
};
std::vector<KeyRun> SenderRuns(const std::vector<LineChange>& changes) {
  std::vector<KeyRun> runs;
  for (size_t i = 0; i < changes.size(); ++i) {
    runs.push_back({changes[i].Outputs,
                    i ? static_cast<int64_t>(changes[i].At.Tick - changes[i - 1].At.Tick) : 0});
  }
  return runs;
}
std::vector<KeyRun> RigRuns(const std::vector<RigChange>& changes) {
  std::vector<KeyRun> runs;
  for (size_t i = 0; i < changes.size(); ++i) {
    const int64_t ns = i ? changes[i].AtNs - changes[i - 1].AtNs : 0;
    runs.push_back({changes[i].Outputs, (ns + TickNs / 2) / TickNs});
  }
  return runs;
}
std::string Show(const std::vector<KeyRun>& runs) {
  std::string text;
  for (const KeyRun& run : runs) {
    text += "(" + std::to_string(run.Outputs) + "," + std::to_string(run.Ticks) + ") ";
  }
  return text;
}

int64_t EndOf(const std::vector<LineChange>& changes) {
  return int64_t{1'000'000'000} + 2'000'000'000 +
         TickTimeNs(changes.back().At.Tick - changes.front().At.Tick) + 2'000'000'000;
}

LinkSimulation::Setup Path(int64_t jitterNs, double loss, uint32_t seed) {
  LinkSimulation::Setup setup;
  for (ImpairmentSettings* way : {&setup.Forward, &setup.Back}) {
    way->DelayNs = 10 * Ms;
    way->JitterNs = jitterNs;
    way->Loss = loss;
    way->Duplicate = 0.02;
    way->Seed = seed++;
  }
  return setup;
}

struct Case {
  const char* Name;
  bool Paddle;
  int CharsPerMinute;
  int64_t JitterNs;
  double Loss;
};

TEST(RemoteLinkTest, TextsAndPaddleKeyingAreTickExactThroughJitterAndLoss) {
  const Case cases[] = {
      {"text, 20 wpm, steady path", false, 100, 0, 0},
      {"text, 20 wpm, 60 ms jitter, 5 % loss", false, 100, 60 * Ms, 0.05},
      {"text, 40 wpm, 30 ms jitter, 5 % loss", false, 200, 30 * Ms, 0.05},
      {"text, 40 wpm, 60 ms jitter, 5 % loss", false, 200, 60 * Ms, 0.05},
      {"paddle, 20 wpm, 60 ms jitter, 5 % loss", true, 100, 60 * Ms, 0.05},
      {"paddle, 40 wpm, 60 ms jitter, 5 % loss", true, 200, 60 * Ms, 0.05},
  };
  uint32_t seed = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<LineChange> keying =
        c.Paddle ? PaddleKeying(c.CharsPerMinute, seed)
                 : TextKeying("CQ TEST DE PARIS 599", c.CharsPerMinute);
    LinkSimulation link(Path(c.JitterNs, c.Loss, seed += 7));
    link.Keyer(keying);
    link.RunUntil(EndOf(keying));
    EXPECT_EQ(Show(RigRuns(link.Changes())), Show(SenderRuns(keying)));
    EXPECT_EQ(link.Count(PlayoutEvent::Late), 0u);
    EXPECT_EQ(link.Count(PlayoutEvent::LinkLost), 0u);
    EXPECT_EQ(link.Play().Outputs(), 0);
  }
}

// Clocks that drift apart: over two minutes of keying without a rest, the playout follows the
// operator's clock while the key is up, slowly enough that no element or gap changes by a tick,
// and the edges keep to their delay (unfollowed, 60 ppm would have moved them by 7 ms).
TEST(RemoteLinkTest, AnOperatorClockThatDriftsIsFollowedAndTheKeyingStaysTickExact) {
  for (double ppm : {-60.0, 25.0, 60.0}) {
    SCOPED_TRACE(ppm);
    std::vector<LineChange> keying;
    for (int round = 0; round < 22; ++round) {
      std::vector<LineChange> text = TextKeying("CQ CQ TEST DE PARIS", 150);
      const uint64_t start = keying.empty() ? 0 : keying.back().At.Tick + 1920;
      for (LineChange change : text) {
        change.At.Tick += start - text[0].At.Tick;
        keying.push_back(change);
      }
    }
    LinkSimulation::Setup setup = Path(20 * Ms, 0.02, 29);
    setup.OperatorDriftPpm = ppm;
    LinkSimulation link(setup);
    link.Keyer(keying);
    link.RunUntil(EndOf(keying));
    const std::vector<KeyRun> played = RigRuns(link.Changes()), sent = SenderRuns(keying);
    ASSERT_EQ(played.size(), sent.size());
    ASSERT_GT(link.EdgeRigNs(keying.size() - 1) - link.EdgeRigNs(0), 120'000'000'000);
    for (size_t i = 1; i < sent.size(); ++i) {
      EXPECT_EQ(played[i], sent[i]) << i;
    }
    const size_t last = keying.size() - 1;
    EXPECT_NEAR(static_cast<double>(link.Changes()[last].AtNs - link.EdgeRigNs(last)),
                static_cast<double>(setup.Playout.DelayNs), 2.0 * Ms);
    EXPECT_EQ(link.Count(PlayoutEvent::Late), 0u);
  }
}

TEST(RemoteLinkTest, EdgesArePlayedTheDelayAfterTheirTime) {
  const std::vector<LineChange> keying = TextKeying("E", 100);
  LinkSimulation::Setup setup = Path(20 * Ms, 0, 3);
  LinkSimulation link(setup);
  link.Keyer(keying);
  link.RunUntil(EndOf(keying));
  ASSERT_EQ(link.Changes().size(), keying.size());
  // The first edge happened 2 s after the start on the rig's clock; the estimate of the
  // operator's clock is off by at most half the jitter.
  const int64_t happened = setup.StartNs + 2'000'000'000;
  EXPECT_NEAR(static_cast<double>(link.Changes()[0].AtNs - happened),
              static_cast<double>(setup.Playout.DelayNs), 10.0 * Ms);
}

TEST(RemoteLinkTest, ABurstLongerThanTheDelayLengthensExactlyOneElementOrGap) {
  const std::vector<LineChange> keying = TextKeying("PARIS PARIS", 100);
  for (size_t edge : {5, 20, 33}) {
    SCOPED_TRACE(edge);
    LinkSimulation::Setup setup = Path(0, 0, 5);
    // 150 ms of nothing, operator to rig, from just before an edge on.
    const int64_t from = setup.StartNs + 2'000'000'000 +
                         TickTimeNs(keying[edge].At.Tick - keying[0].At.Tick) - 1 * Ms;
    setup.Forward.Outages = {{from, from + 150 * Ms}};
    LinkSimulation link(setup);
    link.Keyer(keying);
    link.RunUntil(EndOf(keying));
    const std::vector<KeyRun> sent = SenderRuns(keying), played = RigRuns(link.Changes());
    ASSERT_EQ(played.size(), sent.size()) << Show(played);
    int longer = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(played[i].Outputs, sent[i].Outputs) << i;
      EXPECT_GE(played[i].Ticks, sent[i].Ticks) << i << ": none gets shorter";
      longer += played[i].Ticks > sent[i].Ticks;
    }
    EXPECT_EQ(longer, 1) << Show(played) << "\n" << Show(sent);
    EXPECT_EQ(link.Count(PlayoutEvent::Late), 1u);
  }
}

TEST(RemoteLinkTest, CuttingTheLinkWhileTheKeyIsDownKeysUpAndDropsPttWithinTheBound) {
  // A long dash keyed, then the path cut just after its key down.
  const std::vector<LineChange> keying = TextKeying("TTTTT", 30);
  size_t down = 0;
  while (!(keying[down].Outputs & LineDtr)) ++down;
  LinkSimulation::Setup setup = Path(0, 0, 9);
  const int64_t keyDownAt =
      setup.StartNs + 2'000'000'000 + TickTimeNs(keying[down].At.Tick - keying[0].At.Tick);
  setup.Forward.CutNs = keyDownAt + 5 * Ms;
  LinkSimulation link(setup);
  link.Keyer(keying);
  link.RunUntil(EndOf(keying));
  ASSERT_GE(link.Changes().size(), 2u);
  const RigChange& last = link.Changes().back();
  const RigChange& before = link.Changes()[link.Changes().size() - 2];
  EXPECT_EQ(before.Outputs, LineDtr | LineRts) << "the key went down at the rig";
  EXPECT_EQ(last.Outputs, 0) << "key up and PTT off";
  EXPECT_EQ(last.AtNs - link.LastHeardNs(), setup.Playout.SilenceNs);
  EXPECT_LE(last.AtNs, setup.Forward.CutNs + setup.Forward.DelayNs + setup.Playout.SilenceNs);
  EXPECT_EQ(link.Count(PlayoutEvent::LinkLost), 1u);
}

TEST(RemoteLinkTest, AfterAnOutageTheLinkResynchronisesAndKeysTheRestExactly) {
  const std::vector<LineChange> first = TextKeying("TEST", 100);
  LinkSimulation::Setup setup = Path(10 * Ms, 0, 13);
  const int64_t firstEnd = 2'000'000'000 + TickTimeNs(first.back().At.Tick - first[0].At.Tick);
  // Nothing passes for 2 s after the first text, then a second text follows.
  setup.Forward.Outages = {
      {setup.StartNs + firstEnd + 500 * Ms, setup.StartNs + firstEnd + 2500 * Ms}};
  std::vector<LineChange> keying = first;
  const std::vector<LineChange> second = TextKeying("PARIS", 100);
  const uint64_t later = first.back().At.Tick + 6 * 1920;
  for (LineChange change : second) {
    change.At.Tick += later - second[0].At.Tick;
    keying.push_back(change);
  }
  LinkSimulation link(setup);
  link.Keyer(keying);
  link.RunUntil(EndOf(keying));
  EXPECT_EQ(link.Count(PlayoutEvent::LinkLost), 1u);
  EXPECT_EQ(link.Count(PlayoutEvent::LinkUp), 2u);
  const std::vector<KeyRun> played = RigRuns(link.Changes()), sent = SenderRuns(keying);
  ASSERT_EQ(played.size(), sent.size()) << Show(played);
  for (size_t i = 0; i < sent.size(); ++i) {
    if (i != first.size()) {  // the pause across the outage is the rig's own
      EXPECT_EQ(played[i], sent[i]) << i;
    }
  }
}

// Everything an attacker can put on the path: packets under another key, real ones with a
// byte changed, real ones again later, and noise.
TEST(RemoteLinkTest, WrongKeyTamperedReplayedAndUnauthenticatedPacketsChangeNothing) {
  const std::vector<LineChange> keying = TextKeying("CQ DE TEST", 150);
  LinkSimulation::Setup setup = Path(5 * Ms, 0, 17);
  setup.Forward.Duplicate = setup.Back.Duplicate = 0;
  LinkSimulation clean(setup);
  clean.Keyer(keying);
  clean.RunUntil(EndOf(keying));
  ASSERT_EQ(clean.Changes().size(), keying.size());

  RemoteKey wrong{};
  wrong[0] = 1;
  SenderLink stranger(wrong, 0x3333);
  LinkSimulation attacked(setup);
  attacked.Keyer(keying);
  std::mt19937 random(99);
  const std::vector<std::vector<uint8_t>>& recorded = clean.SentToRig();
  for (size_t i = 0; i < recorded.size(); ++i) {
    const int64_t at = setup.StartNs + static_cast<int64_t>(i) * 7 * Ms;
    std::vector<uint8_t> tampered = recorded[i];
    tampered[random() % tampered.size()] ^= static_cast<uint8_t>(1 + random() % 255);
    attacked.Inject(tampered, at);
    attacked.Inject(recorded[i], at + 3'000'000'000);  // this run's own packets, again
    uint8_t datagram[LinkMaxDatagram];
    stranger.Edge(LineDtr | LineRts, {i, static_cast<int64_t>(i) * 1000 + 1}, at);
    const size_t size = stranger.Seal(at, datagram);
    attacked.Inject(std::vector<uint8_t>(datagram, datagram + size), at + 1);
    std::vector<uint8_t> noise(random() % (LinkMaxDatagram + 40));
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    attacked.Inject(noise, at + 2);
  }
  attacked.RunUntil(EndOf(keying));
  ASSERT_EQ(attacked.Changes().size(), clean.Changes().size());
  for (size_t i = 0; i < clean.Changes().size(); ++i) {
    EXPECT_EQ(attacked.Changes()[i].Outputs, clean.Changes()[i].Outputs) << i;
    EXPECT_EQ(attacked.Changes()[i].AtNs, clean.Changes()[i].AtNs) << i;
  }
  EXPECT_EQ(attacked.Rig().Unauthenticated(), 3 * recorded.size());
  EXPECT_GT(attacked.Rig().Replayed(), recorded.size() / 2);
}

TEST(RemoteLinkTest, ARecordingOfAnotherRunKeysNothing) {
  const std::vector<LineChange> keying = TextKeying("CQ", 150);
  LinkSimulation::Setup setup = Path(5 * Ms, 0, 23);
  LinkSimulation recordedRun(setup);
  recordedRun.Keyer(keying);
  recordedRun.RunUntil(EndOf(keying));

  // A new run of the rig hears the whole recording, in order and at its pace, and nothing else.
  setup.RigSession = 0x4444;
  setup.OperatorSends = false;
  LinkSimulation replayed(setup);
  int64_t at = setup.StartNs;
  for (const std::vector<uint8_t>& datagram : recordedRun.SentToRig()) {
    replayed.Inject(datagram, at += 10 * Ms);
  }
  replayed.RunUntil(at + 1'000'000'000);
  EXPECT_TRUE(replayed.Changes().empty());
  EXPECT_FALSE(replayed.Play().LinkUp()) << "not one packet counted as the operator's";
  EXPECT_EQ(replayed.Rig().Unauthenticated(), 0u) << "they are genuine, only not of this run";
}

}  // namespace
