// SPDX-License-Identifier: GPL-3.0-or-later
// The network front's queue on the virtual clock: texts in pieces key like texts whole and like
// command 5, changes and replies take effect at their point, and what takes the keyer over ends
// a transmission of the queue.

#include "keyer/shell/net_keyer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "keyer/shell/net_settings.h"
#include "net_station.h"
#include "platform/line/modem_line.h"

namespace {

constexpr uint8_t Off = 0;
constexpr uint8_t Ptt = LineRts;
constexpr uint8_t Key = LineRts | LineDtr;

// Key-down times in ticks, in order.
std::vector<uint64_t> Marks(const std::vector<Edge>& edges) {
  std::vector<uint64_t> marks;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    if (edges[i].Outputs == Key) {
      marks.push_back(edges[i + 1].Tick - edges[i].Tick);
    }
  }
  return marks;
}

int PttDrops(const std::vector<Edge>& edges) {
  int drops = 0;
  for (const Edge& edge : edges) {
    drops += edge.Outputs == Off ? 1 : 0;
  }
  return drops;
}

// A long text of letters, figures, spaces and the changes inside a text.
std::string LongText(std::mt19937& random, size_t length) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./?*    ~";
  std::string text;
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> change(0, 60);
  while (text.size() < length) {
    text.push_back(alphabet[pick(random)]);
    if (change(random) == 0) {
      text += change(random) % 2 == 0 ? "++" : "--";  // the speed wanders by steps of 4 wpm
    }
  }
  text.front() = 'C';
  return text;
}

TEST(NetKeyer, ALongTextInRandomPiecesKeysTickForTickLikeTheWholeText) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    std::mt19937 random(seed);
    // At 40 wpm, with many times as many codes as the element list holds.
    const std::string text = LongText(random, 1000);

    NetStation whole(Machine::Stepping::EveryTick);
    whole.Locked([&] { whole.keyer.SetSpeed(40); });
    whole.RunTicks(37);
    ASSERT_TRUE(whole.QueueText(text));
    whole.RunUntilQuiet();

    // The same text in pieces of 1 to 40 characters, each queued once the front has taken up
    // everything before it, at a random tick, on the clock that runs the ticks ahead.
    NetStation pieces;
    pieces.Locked([&] { pieces.keyer.SetSpeed(40); });
    pieces.RunTicks(37);
    std::uniform_int_distribution<size_t> size(1, 40);
    std::uniform_int_distribution<uint64_t> wait(1, 60);
    size_t at = 0;
    while (at < text.size()) {
      const size_t length = std::min(size(random), text.size() - at);
      ASSERT_TRUE(pieces.QueueText(text.substr(at, length)));
      at += length;
      while (at < text.size() && pieces.keyer.Unsent() != 0) {
        pieces.RunTicks(wait(random));
      }
      pieces.RunTicks(wait(random));
    }
    pieces.RunUntilQuiet();

    const std::vector<Edge> edges = whole.Edges();
    ASSERT_GT(edges.size(), 1000u) << "seed " << seed;
    EXPECT_EQ(PttDrops(edges), 2) << "PTT off at activation and after the whole text only";
    EXPECT_EQ(pieces.Edges(), edges) << "seed " << seed;
    EXPECT_EQ(pieces.state.SpeedDivisor, whole.state.SpeedDivisor);
  }
}

TEST(NetKeyer, ATextOfUpTo80CharactersKeysLikeCommand5) {
  const std::vector<std::string> texts = {
      "E",
      "CQ CQ DE DL1ABC TEST",
      "5NN 14 TU",
      "  QRZ?",
      "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ ./? 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ",
  };
  for (const std::string& text : texts) {
    ASSERT_LE(text.size(), 80u);
    NetStation command(Machine::Stepping::EveryTick);
    command.RunTicks(50);
    command.PassText(text);
    command.RunUntilQuiet();

    NetStation net;
    net.RunTicks(50);
    ASSERT_TRUE(net.QueueText(text));
    net.RunUntilQuiet();

    EXPECT_EQ(net.Edges(), command.Edges()) << text;
  }
}

TEST(NetKeyer, TextsQueuedWhileSendingFollowWithoutALead) {
  NetStation station;
  ASSERT_TRUE(station.QueueText("E"));
  station.RunTicks(150);  // in the dot
  ASSERT_TRUE(station.QueueText("E"));
  station.RunUntilQuiet();

  NetStation together;
  ASSERT_TRUE(together.QueueText("EE"));
  together.RunUntilQuiet();
  EXPECT_EQ(station.Edges(), together.Edges()) << "no space is added between two texts";
}

TEST(NetKeyer, SpeedChangesTakeEffectAtTheirPointAndPersist) {
  NetStation station;
  station.Locked([&] { station.keyer.SetSpeed(24); });
  ASSERT_EQ(station.state.SpeedDivisor, 19);  // 460.8 / 24
  ASSERT_TRUE(station.QueueText("EE++EEE-EE"));
  station.RunUntilQuiet();
  // A dot inside a text is keyed 5 units less one tick. The first one of a text, and the first
  // after a change, are cut by the phase of the unit count.
  const std::vector<uint64_t> marks = Marks(station.Edges());
  ASSERT_EQ(marks.size(), 7u);
  EXPECT_EQ(marks[1], 5u * 19 - 1);
  EXPECT_EQ(marks[3], 5u * 16 - 1) << "28 wpm";
  EXPECT_EQ(marks[4], 5u * 16 - 1);
  EXPECT_EQ(marks[6], 5u * 18 - 1) << "26 wpm";
  EXPECT_EQ(station.state.SpeedDivisor, 18) << "the change persists";
}

TEST(NetKeyer, ASpeedRequestWhileSendingWaitsForItsPointInTheQueue) {
  NetStation station;
  station.Locked([&] { station.keyer.SetSpeed(24); });
  ASSERT_TRUE(station.QueueText("EE"));
  station.Locked([&] { station.keyer.SetSpeed(30); });
  ASSERT_TRUE(station.QueueText("EE"));
  EXPECT_EQ(station.state.SpeedDivisor, 19);
  station.RunUntilQuiet();
  const std::vector<uint64_t> marks = Marks(station.Edges());
  ASSERT_EQ(marks.size(), 4u);
  EXPECT_EQ(marks[1], 5u * 19 - 1);
  EXPECT_EQ(marks[3], 5u * 15 - 1) << "30 wpm";
}

TEST(NetKeyer, AHalfGapAddsTwoElementGapsBeforeTheNextCharacter) {
  NetStation plain;
  ASSERT_TRUE(plain.QueueText("EE"));
  plain.RunUntilQuiet();
  NetStation gapped;
  ASSERT_TRUE(gapped.QueueText("E~E"));
  gapped.RunUntilQuiet();
  const std::vector<Edge> a = plain.Edges(), b = gapped.Edges();
  ASSERT_EQ(a.size(), b.size());
  // The second dot's key-down moves by two gaps of 5 units of 16 ticks.
  EXPECT_EQ(b[4].Tick - a[4].Tick, 2u * 5 * 16);
}

TEST(NetKeyer, UnkeyableCharactersTakeNoTime) {
  NetStation plain;
  ASSERT_TRUE(plain.QueueText("TEST"));
  plain.RunUntilQuiet();
  NetStation noisy;
  ASSERT_TRUE(noisy.QueueText("t,e=s@t\x7f\xe4"));
  noisy.RunUntilQuiet();
  EXPECT_EQ(noisy.Edges(), plain.Edges());
}

// The tick in which the key goes up for the last time before `tick`, or later.
uint64_t KeyUpAfter(const std::vector<Edge>& edges, size_t mark) {
  size_t seen = 0;
  for (size_t i = 1; i < edges.size(); ++i) {
    if (edges[i - 1].Outputs == Key && edges[i].Outputs == Ptt && ++seen == mark) {
      return edges[i].Tick;
    }
  }
  return 0;
}

TEST(NetKeyer, RepliesLeaveInTheTickTheirTextsLastMarkEnds) {
  NetStation station;
  uint32_t first = 0, second = 0, here = 0;
  station.Locked([&] {
    first = station.keyer.NewReplyId();
    second = station.keyer.NewReplyId();
    here = station.keyer.NewReplyId();
  });
  // "EE ^" then "T^": the first reply at the end of the second dot, not after the pauses.
  ASSERT_TRUE(station.Queue(NetTextItems("EE ") + NetReplyItem(first, true)));
  ASSERT_TRUE(station.Queue(NetTextItems("T") + NetReplyItem(second, true)));
  station.RunUntilQuiet();
  ASSERT_TRUE(station.Queue(NetReplyItem(here, false)));  // a text with no mark, while idle
  station.RunTicks(3);

  const std::vector<Edge> edges = station.Edges();
  const auto& tokens = station.output.Tokens;
  ASSERT_EQ(tokens.size(), 3u);
  auto tickOf = [](int64_t ns) {
    return static_cast<uint64_t>((ns * 1920 + 500'000'000) / 1'000'000'000);
  };
  EXPECT_EQ(tokens[0].first, first);
  EXPECT_EQ(tickOf(tokens[0].second), KeyUpAfter(edges, 2));
  EXPECT_EQ(tokens[1].first, second);
  EXPECT_EQ(tickOf(tokens[1].second), KeyUpAfter(edges, 3));
  EXPECT_EQ(tokens[2].first, here);
  EXPECT_GT(tickOf(tokens[2].second), edges.back().Tick) << "at the next tick";
}

TEST(NetKeyer, AbortStopsAtOnceAndFlushesTheQueue) {
  NetStation station;
  ASSERT_TRUE(station.QueueText("CQ CQ CQ DE DL1ABC DL1ABC TEST"));
  station.RunTicks(1000);
  station.Locked([&] { station.keyer.Abort(); });
  const uint64_t aborted = station.Ticks();
  station.RunTicks(20000);
  const std::vector<Edge> edges = station.Edges();
  EXPECT_EQ(edges.back().Outputs, Off);
  EXPECT_LE(edges.back().Tick, aborted + 1);
  EXPECT_EQ(station.keyer.Unsent(), 0u);
}

TEST(NetKeyer, APaddleBreakInEndsTheTransmissionAndAnswersItsRepliesWithBreak) {
  NetStation station;
  uint32_t reply = 0;
  station.Locked([&] { reply = station.keyer.NewReplyId(); });
  ASSERT_TRUE(station.Queue(NetTextItems("CQ CQ CQ TEST") + NetReplyItem(reply, true)));
  station.RunTicks(1500);
  station.line.Held = LineInputsIdle & ~LineDsr;  // the dot contact closes
  station.RunTicks(100);
  station.line.Held = LineInputsIdle;
  station.RunTicks(20000);
  ASSERT_EQ(station.output.Tokens.size(), 1u);
  EXPECT_EQ(station.output.Tokens[0].first, NetBreakToken | (reply + 1));
  EXPECT_EQ(station.keyer.Unsent(), 0u);
  EXPECT_EQ(station.Edges().back().Outputs, Off) << "PTT drops after the paddle's hang time";
}

TEST(NetKeyer, ATextOfCommand5TakesTheKeyerOverFromTheQueue) {
  NetStation station;
  ASSERT_TRUE(station.QueueText("CQ CQ CQ TEST"));
  station.RunTicks(1500);
  station.PassText("E");
  station.RunUntilQuiet();
  // After the command: a fresh lead, one dot, PTT off, and nothing of the queue.
  std::vector<Edge> after;
  for (const Edge& edge : station.Edges()) {
    if (edge.Tick > 1500) {
      after.push_back(edge);
    }
  }
  ASSERT_GE(after.size(), 3u);
  const std::vector<uint64_t> marks = Marks(after);
  EXPECT_EQ(marks.size(), 1u);
  EXPECT_EQ(after.back().Outputs, Off);
  ASSERT_EQ(station.output.Tokens.size(), 1u);
  EXPECT_NE(station.output.Tokens[0].first & NetBreakToken, 0u);
}

TEST(NetKeyer, TuneKeysDownWithPttForItsSecondsOrUntilAbort) {
  NetStation station;
  station.RunTicks(10);
  station.Locked([&] { station.keyer.Tune(2); });
  station.RunTicks(3 * 1920);
  std::vector<Edge> edges = station.Edges();
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_EQ(edges[1].Outputs, Key);
  EXPECT_EQ(edges[2].Outputs, Off);
  EXPECT_EQ(edges[2].Tick - edges[1].Tick, 2u * 1920);

  station.Locked([&] { station.keyer.Tune(10); });
  station.RunTicks(100);
  station.Locked([&] { station.keyer.Abort(); });
  station.RunTicks(100);
  edges = station.Edges();
  EXPECT_EQ(edges.back().Outputs, Off);
  EXPECT_EQ(edges[edges.size() - 2].Outputs, Key);
}

TEST(NetKeyer, HeldPttStaysOnBetweenTextsAndDropsAfterTheTextWhenReleased) {
  NetStation station;
  station.RunTicks(10);
  station.Locked([&] { station.keyer.SetPtt(true); });
  ASSERT_TRUE(station.QueueText("E"));
  station.RunTicks(3000);
  ASSERT_TRUE(station.QueueText("E"));  // long after the first: no new lead
  station.RunTicks(3000);
  std::vector<Edge> edges = station.Edges();
  ASSERT_EQ(PttDrops(edges), 1) << "only at activation";
  const std::vector<uint64_t> marks = Marks(edges);
  EXPECT_EQ(marks.size(), 2u);

  ASSERT_TRUE(station.QueueText("EEEEE"));
  station.RunTicks(200);
  station.Locked([&] { station.keyer.SetPtt(false); });
  station.RunUntilQuiet();
  edges = station.Edges();
  EXPECT_EQ(Marks(edges).size(), 7u) << "the text ends first";
  EXPECT_EQ(edges.back().Outputs, Off);
}

TEST(NetKeyer, AFullQueueRefusesARequestWholeAndTakesItOnceThereIsRoom) {
  NetStation station;
  ASSERT_TRUE(station.Queue(std::string(NetQueueCapacity - 3, 'E')));
  // The first character went to the lead; the rest waits in the queue.
  EXPECT_EQ(station.keyer.Free(), 4u);
  EXPECT_FALSE(station.QueueText("TEST5"));
  EXPECT_EQ(station.keyer.Free(), 4u) << "nothing of a refused request is queued";
  EXPECT_TRUE(station.QueueText("TEST"));
  station.RunTicks(20000);
  EXPECT_TRUE(station.QueueText("TEST5"));
}

TEST(NetKeyer, ResetRestoresTheStartValues) {
  NetStation station;
  station.Locked([&] {
    station.keyer.SetSpeed(40);
    station.keyer.SetWeight(50);
    station.keyer.SetPttLead(20);
    station.keyer.SetTone(0);
  });
  EXPECT_EQ(station.state.SpeedDivisor, 12);
  EXPECT_EQ(station.state.DashUnits, 18);
  EXPECT_EQ(station.state.GapUnits, 2);
  EXPECT_EQ(station.state.PttDelayTicks, 38);
  EXPECT_EQ(station.state.MonitorOn, 0);
  station.Locked([&] { station.keyer.Reset(); });
  EXPECT_EQ(station.state.SpeedDivisor, 16);
  EXPECT_EQ(station.state.DashUnits, 15);
  EXPECT_EQ(station.state.GapUnits, 5);
  EXPECT_EQ(station.state.PttDelayTicks, 100);
  EXPECT_EQ(station.state.MonitorOn, 1);
}

TEST(NetSettings, SpeedAndWeightMapToTheKeyersUnits) {
  const std::vector<std::pair<int, int>> speeds = {{4, 115}, {20, 23}, {24, 19}, {28, 16}, {60, 8}};
  for (const auto& [wpm, divisor] : speeds) {
    EXPECT_EQ(WpmToSpeedDivisor(wpm), divisor) << wpm;
  }
  const std::vector<std::pair<int, int>> weights = {{-50, -3}, {-30, -2}, {-10, -1}, {-9, 0},
                                                    {0, 0},    {9, 0},    {10, 1},   {50, 3}};
  for (const auto& [weight, units] : weights) {
    EXPECT_EQ(WeightUnits(weight), units) << weight;
  }
}

}  // namespace
