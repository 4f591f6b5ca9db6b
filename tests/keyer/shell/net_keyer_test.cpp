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

// The first key-down edge's index, or the size when there is none.
size_t FirstKeyDown(const std::vector<Edge>& edges) {
  size_t index = 0;
  while (index < edges.size() && edges[index].Outputs != Key) {
    ++index;
  }
  return index;
}

// A text from the network keys as command 5 keys it, but that its first element is whole: it
// waits for the speed count, less than a unit, after the same lead.
TEST(NetKeyer, ATextOfUpTo80CharactersKeysLikeCommand5ButForItsWholeFirstElement) {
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

    const std::vector<Edge> a = command.Edges(), b = net.Edges();
    const size_t first = FirstKeyDown(a);
    ASSERT_EQ(a.size(), b.size()) << text;
    ASSERT_EQ(FirstKeyDown(b), first) << text;
    ASSERT_LT(first + 1, a.size());
    EXPECT_EQ(b[first - 1], a[first - 1]) << "PTT on as command 5 puts it on: " << text;
    const uint64_t wait = b[first].Tick - a[first].Tick;
    EXPECT_LE(wait, 16u) << "a unit at most: " << text;
    const uint64_t mark = b[first + 1].Tick - b[first].Tick;
    EXPECT_TRUE(mark == 5 * 16 - 1 || mark == 15 * 16 - 1) << "whole: " << mark << " " << text;
    for (size_t i = first + 1; i < a.size(); ++i) {
      EXPECT_EQ(b[i].Outputs, a[i].Outputs) << text << " edge " << i;
      EXPECT_EQ(b[i].Tick - b[first + 1].Tick, a[i].Tick - a[first + 1].Tick)
          << text << " edge " << i << ": after the first mark the timing is command 5's";
    }
  }
}

// Every mark of a text keyed as long as it is inside a text: dots 5 units less one tick, dashes
// 15 units less one tick, also the first of a text from idle, whatever the phase of the speed
// count, and the first after a change of speed inside the text.
TEST(NetKeyer, FirstElementsAreKeyedWholeFromIdleAndAfterSpeedChanges) {
  struct Case {
    int Wpm;
    int16_t LeadTicks;  // the keyer's own PTT lead
    std::string Text;
    std::vector<int> Wpms;  // the speed of each mark
    std::string Marks;      // "." for a dot, "-" for a dash
  };
  const std::vector<Case> cases = {
      {24, 100, "E", {24}, "."},
      {13, 100, "T", {13}, "-"},
      {24, 0, "E", {24}, "."},
      {13, 0, "EE", {13, 13}, ".."},
      {60, 100, "TE", {60, 60}, "-."},
      {20, 100, "E++E", {20, 24}, ".."},
      {20, 100, "T--T", {20, 16}, "--"},
      {24, 0, "EE++EEE-EE", {24, 24, 28, 28, 28, 26, 26}, "......."},
      {35, 100, "  E+T-E", {35, 37, 35}, ".-."},
  };
  for (const Case& c : cases) {
    for (uint64_t idle = 1; idle <= 21; idle += 5) {
      NetStation station;
      station.state.PttDelayTicks = c.LeadTicks;
      station.Locked([&] { station.keyer.SetSpeed(c.Wpm); });
      station.RunTicks(idle);
      ASSERT_TRUE(station.QueueText(c.Text));
      station.RunUntilQuiet();
      const std::vector<uint64_t> marks = Marks(station.Edges());
      ASSERT_EQ(marks.size(), c.Marks.size()) << c.Text;
      for (size_t i = 0; i < marks.size(); ++i) {
        const uint64_t divisor = static_cast<uint64_t>(WpmToSpeedDivisor(c.Wpms[i]));
        const uint64_t whole = (c.Marks[i] == '.' ? 5 : 15) * divisor - 1;
        EXPECT_EQ(marks[i], whole) << c.Text << " at " << c.Wpm << " wpm, lead " << c.LeadTicks
                                   << ", idle " << idle << ": mark " << i;
      }
    }
  }
}

TEST(NetKeyer, ATextAfterTuneStartsAsATextAfterACharacterPause) {
  NetStation station;
  station.state.PttDelayTicks = 1;
  station.RunTicks(10);
  station.Locked([&] {
    station.keyer.SetSpeed(20);
    station.keyer.Tune(1);
  });
  ASSERT_TRUE(station.QueueText("E"));
  station.RunUntilQuiet();
  const std::vector<Edge> edges = station.Edges();
  // Off, the carrier, key up with PTT on, the dot, key up, PTT off.
  ASSERT_EQ(edges.size(), 6u) << testing::PrintToString(edges);
  EXPECT_EQ(edges[1].Outputs, Key);
  EXPECT_EQ(edges[2].Tick - edges[1].Tick, 1920u) << testing::PrintToString(edges);
  EXPECT_EQ(edges[2].Outputs, Ptt) << "PTT stays on between the carrier and the text";
  EXPECT_GE(edges[3].Tick - edges[2].Tick, 15u * 23) << "key up for a character pause";
  EXPECT_LT(edges[3].Tick - edges[2].Tick, 16u * 23);
  EXPECT_EQ(edges[4].Tick - edges[3].Tick, 5u * 23 - 1) << "the dot whole";
}

TEST(NetKeyer, WordModeOnlyMakesAbortIgnoredUntilReset) {
  NetStation plain;
  ASSERT_TRUE(plain.QueueText("TTT"));
  plain.RunUntilQuiet();

  NetStation station;
  uint32_t reply = 0;
  station.Locked([&] { reply = station.keyer.NewReplyId(); });
  ASSERT_TRUE(station.Queue(NetTextItems("TTT") + NetReplyItem(reply, true)));
  station.RunTicks(300);  // inside the first dash
  NetRequest request;
  request.Kind = NetRequestKind::WordMode;
  station.Locked([&] { EXPECT_EQ(station.keyer.Apply(request), NetQueue::Kept); });
  request.Kind = NetRequestKind::Abort;
  station.Locked([&] { EXPECT_EQ(station.keyer.Apply(request), NetQueue::Kept); });
  station.RunUntilQuiet();
  EXPECT_EQ(station.Edges(), plain.Edges()) << "nothing flushed, no element cut";
  ASSERT_EQ(station.output.Tokens.size(), 1u);
  EXPECT_EQ(station.output.Tokens[0].first, reply) << "the echo, not break";

  ASSERT_TRUE(station.QueueText("TTT"));
  station.RunTicks(300);
  request.Kind = NetRequestKind::Reset;
  station.Locked([&] { EXPECT_EQ(station.keyer.Apply(request), NetQueue::Flushed); });
  ASSERT_TRUE(station.QueueText("TTT"));
  station.RunTicks(300);
  const uint64_t aborted = station.Ticks();
  request.Kind = NetRequestKind::Abort;
  station.Locked([&] { EXPECT_EQ(station.keyer.Apply(request), NetQueue::Flushed); });
  station.RunTicks(100);
  EXPECT_EQ(station.Edges().back().Outputs, Off);
  EXPECT_LE(station.Edges().back().Tick, aborted + 1) << "after ESC 0, ESC 4 aborts again";
}

// The ticks from PTT on to the first key-down of the last transmission.
uint64_t LeadOf(const std::vector<Edge>& edges) {
  size_t on = 0;
  for (size_t i = 1; i < edges.size(); ++i) {
    if (edges[i - 1].Outputs == Off && edges[i].Outputs == Ptt) {
      on = i;
    }
  }
  for (size_t i = on; i < edges.size(); ++i) {
    if (edges[i].Outputs == Key) {
      return edges[i].Tick - edges[on].Tick;
    }
  }
  return 0;
}

// The keyer's own lead is a floor: a logger's ESC d lengthens the lead of the network's texts
// and never shortens it, and the utility's texts and the paddle keep the keyer's lead.
TEST(NetKeyer, TheNetworksLeadNeverShortensTheKeyersLead) {
  struct Case {
    int16_t KeyerLead;  // ticks, set at start-up or in the utility
    int NetworkLeadMs;  // ESC d
    uint64_t AtLeast;   // the network text's lead in ticks
  };
  const std::vector<Case> cases = {
      {100, 0, 101},  // tlf's ESC 0 and ESC d 0 at its start
      {100, 20, 101}, {19, 50, 97}, {0, 0, 1}, {0, 50, 97},
  };
  for (const Case& c : cases) {
    NetStation station;
    station.state.PttDelayTicks = c.KeyerLead;
    NetRequest request;
    request.Kind = NetRequestKind::Reset;
    station.Locked([&] { station.keyer.Apply(request); });
    request.Kind = NetRequestKind::PttLead;
    request.Value = c.NetworkLeadMs;
    station.Locked([&] { station.keyer.Apply(request); });
    EXPECT_EQ(station.state.PttDelayTicks, c.KeyerLead) << "the keyer's lead stays";

    station.RunTicks(40);
    ASSERT_TRUE(station.QueueText("E"));
    station.RunUntilQuiet();
    const uint64_t net = LeadOf(station.Edges());
    EXPECT_GE(net, c.AtLeast) << c.KeyerLead << " " << c.NetworkLeadMs;
    EXPECT_LT(net, c.AtLeast + 16) << "and less than a unit more";

    station.PassText("E");
    station.RunUntilQuiet();
    EXPECT_EQ(LeadOf(station.Edges()), static_cast<uint64_t>(c.KeyerLead) + 1)
        << "command 5 keeps the keyer's lead: " << c.KeyerLead << " " << c.NetworkLeadMs;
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
  // A dot is keyed 5 units less one tick, the first of the text and the first after a change
  // too.
  const std::vector<uint64_t> marks = Marks(station.Edges());
  ASSERT_EQ(marks.size(), 7u);
  EXPECT_EQ(marks[0], 5u * 19 - 1);
  EXPECT_EQ(marks[1], 5u * 19 - 1);
  EXPECT_EQ(marks[2], 5u * 16 - 1) << "28 wpm";
  EXPECT_EQ(marks[3], 5u * 16 - 1) << "28 wpm";
  EXPECT_EQ(marks[4], 5u * 16 - 1);
  EXPECT_EQ(marks[5], 5u * 18 - 1) << "26 wpm";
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
  EXPECT_EQ(station.state.PttDelayTicks, 100) << "the network's lead is the network's own";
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
