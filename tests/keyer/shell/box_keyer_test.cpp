// SPDX-License-Identifier: GPL-3.0-or-later
// The keyer box on the virtual clock: what a logger's bytes key, tick by tick, beside the
// network front's texts, and what the box sends back (echoes, status, speed pot, paddle edges).

#include "keyer/shell/box_keyer.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "keyer/shell/box_protocol.h"
#include "keyer/shell/net_items.h"
#include "keyer/shell/net_settings.h"
#include "morse/morse_table.h"
#include "net_station.h"
#include "platform/line/extra_contacts_line.h"
#include "platform/line/modem_line.h"
#include "platform/line/morse_decoder.h"

namespace {

constexpr uint8_t Off = 0;
constexpr uint8_t Ptt = LineRts;
constexpr uint8_t Key = LineRts | LineDtr;
constexpr uint64_t NsPerTick = 1'000'000'000 / 1920;

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) {
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

// The network front's station with the box wrapped around its tick, as torba installs it.
class BoxStation : public NetStation {
 public:
  explicit BoxStation(Machine::Stepping stepping = Machine::Stepping::RunAhead)
      : NetStation(stepping) {
    machine.AddHandlerState(&box.Record(), sizeof box.Record());
    machine.SetInterruptVector(0x0C, [this] { box.Tick(); });
  }

  // The host's bytes, as the box's thread hands them over; returns the answer.
  std::string Host(const std::string& bytes) {
    std::string answer;
    Locked([&] { host.Feed(bytes, answer); });
    return answer;
  }
  void OpenHost() { ASSERT_EQ(Host(Bytes({0x00, 0x02})), Bytes({BoxVersion})); }

  // The tokens for the box: kind and value, with the tick each left at.
  struct Sent {
    int Kind;  // 0: an echo
    uint64_t Value;
    uint64_t Tick;
  };
  std::vector<Sent> BoxTokens() const {
    std::vector<Sent> sent;
    for (const auto& [token, time] : output.Tokens) {
      const uint64_t tick = static_cast<uint64_t>(time) / NsPerTick;
      if ((token & BoxToken) != 0) {
        sent.push_back({BoxTokenKindOf(token), BoxTokenValue(token), tick});
      } else if (token < (uint64_t{1} << 32) && (token & BoxEchoReply) != 0) {
        sent.push_back({0, token & 0xFF, tick});
      }
    }
    return sent;
  }
  std::string Echoes() const {
    std::string echoes;
    for (const Sent& sent : BoxTokens()) {
      if (sent.Kind == 0) {
        echoes.push_back(static_cast<char>(sent.Value));
      }
    }
    return echoes;
  }
  std::vector<uint8_t> Statuses() const {
    std::vector<uint8_t> statuses;
    for (const Sent& sent : BoxTokens()) {
      if (sent.Kind == BoxTokenStatus) {
        statuses.push_back(static_cast<uint8_t>(sent.Value));
      }
    }
    return statuses;
  }

  void RunUntilBoxQuiet() {
    for (int round = 0; round < 2000; ++round) {
      RunTicks(200);
      bool quiet = false;
      Locked([&] { quiet = box.Used() == 0 && (box.Status() & BoxStatusBusy) == 0; });
      if (quiet && (line.Changes.empty() || line.Changes.back().Outputs == Off)) {
        return;
      }
    }
  }

  BoxKeyer box{state, devices, machine, keyer.Sequencer(), &paddle};
  BoxHost host{box};
};

// Key-down and key-up runs as (outputs, length) after the first change, for comparing keying.
std::vector<std::pair<uint8_t, uint64_t>> Runs(const std::vector<Edge>& edges) {
  std::vector<std::pair<uint8_t, uint64_t>> runs;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    runs.push_back({edges[i].Outputs, edges[i + 1].Tick - edges[i].Tick});
  }
  if (!edges.empty()) {
    runs.push_back({edges.back().Outputs, 0});
  }
  return runs;
}

// The edges from the first PTT on, leaving out the line's state at its start.
std::vector<Edge> Keying(std::vector<Edge> edges) {
  while (!edges.empty() && edges.front().Outputs == Off) {
    edges.erase(edges.begin());
  }
  return edges;
}

std::vector<uint64_t> MarkStarts(const std::vector<Edge>& edges) {
  std::vector<uint64_t> starts;
  for (const Edge& edge : edges) {
    if (edge.Outputs == Key) {
      starts.push_back(edge.Tick);
    }
  }
  return starts;
}

TEST(BoxKeyer, ATextFromTheBoxKeysTickForTickLikeTheNetworkFrontsText) {
  for (const Machine::Stepping stepping :
       {Machine::Stepping::EveryTick, Machine::Stepping::RunAhead}) {
    const std::string text = "CQ TEST DE DL1ABC 5NN?";
    NetStation net;
    // The box keys the chip's letter space, two dots of character pause after the element gap.
    net.state.CharGapUnits = static_cast<uint8_t>(2 * net.state.DotUnits);
    net.RunTicks(37);
    ASSERT_TRUE(net.QueueText(text));
    net.RunUntilQuiet();

    // The echo before the first character leaves from the tick, so the box's text starts in
    // the tick after its bytes came; from there it keys as the front's text does.
    BoxStation box(stepping);
    box.RunTicks(36);
    box.OpenHost();
    box.Host(text);
    box.RunUntilBoxQuiet();
    EXPECT_EQ(box.Edges(), net.Edges());
    EXPECT_EQ(box.Echoes(), text);
  }
}

// Each character's echo leaves as its keying begins (the first with the PTT lead), so a logger
// that waits for it has the whole character's time to send the next.
TEST(BoxKeyer, EachCharactersEchoLeavesAsItsKeyingBegins) {
  BoxStation station;
  station.OpenHost();
  station.Host("TEN");
  station.RunUntilBoxQuiet();
  const std::vector<uint64_t> marks = MarkStarts(station.Edges());
  ASSERT_EQ(marks.size(), 4u);  // T, E and the dash-dot of N
  std::vector<uint64_t> echoes;
  for (const BoxStation::Sent& sent : station.BoxTokens()) {
    if (sent.Kind == 0) {
      echoes.push_back(sent.Tick);
    }
  }
  ASSERT_EQ(echoes.size(), 3u);
  EXPECT_EQ(echoes[0], station.Edges().front().Tick);  // with PTT on
  // The echoes of E and N come as the character pause before them ends, in the tick before
  // their first mark reaches the line.
  EXPECT_EQ(echoes[1] + 1, marks[1]);
  EXPECT_EQ(echoes[2] + 1, marks[2]);
}

TEST(BoxKeyer, StatusIsSentWhenBusyBeginsAndEnds) {
  BoxStation station;
  station.OpenHost();
  station.Host("E");
  station.RunUntilBoxQuiet();
  EXPECT_EQ(station.Statuses(), (std::vector<uint8_t>{BoxStatusBusy, 0}));
}

TEST(BoxKeyer, AFullerBufferThanTwoThirdsShowsXoffUntilItHasBeenKeyedDown) {
  BoxStation station;
  station.OpenHost();
  station.Locked([&] { station.keyer.SetSpeed(60); });
  station.Host(std::string(BoxXoffSlots + 10, 'E'));
  station.RunTicks(1);
  EXPECT_EQ(station.Statuses().back(), BoxStatusBusy | BoxStatusXoff);
  station.RunUntilBoxQuiet();
  EXPECT_EQ(station.Statuses(),
            (std::vector<uint8_t>{BoxStatusBusy | BoxStatusXoff, BoxStatusBusy, 0}));
  // A buffer already full drops what comes, as the chip does.
  station.Host(std::string(BoxBufferSlots + 5, 'E'));
  int used = 0;
  station.Locked([&] { used = station.box.Used(); });
  EXPECT_LE(used, BoxBufferSlots);
}

TEST(BoxKeyer, BufferedWaitKeyDownAndPttTakeEffectAtTheirPoint) {
  BoxStation station;
  station.OpenHost();
  // E, PTT held, wait 1 s, key down 1 s, E, PTT released.
  station.Host("E" + Bytes({0x18, 1, 0x1A, 1, 0x19, 1}) + "E" + Bytes({0x18, 0}));
  station.RunUntilBoxQuiet();
  const std::vector<Edge> edges = Keying(station.Edges());
  // PTT on, E, the pause and the wait with PTT held, the key down, E, PTT off: PTT never drops
  // in between.
  std::vector<uint8_t> outputs;
  for (const Edge& edge : edges) {
    outputs.push_back(edge.Outputs);
  }
  EXPECT_EQ(outputs, (std::vector<uint8_t>{Ptt, Key, Ptt, Key, Ptt, Key, Ptt, Off}))
      << testing::PrintToString(edges);
  ASSERT_EQ(edges.size(), 8u);
  // The dots of E, each the first mark of its transmission, as the front keys those; the wait;
  // the key down of 1 s.
  EXPECT_NEAR(static_cast<double>(edges[2].Tick - edges[1].Tick), 80, 16);
  EXPECT_GE(edges[3].Tick - edges[2].Tick, 1920u);
  EXPECT_NEAR(static_cast<double>(edges[4].Tick - edges[3].Tick), 1920, 1);
  EXPECT_NEAR(static_cast<double>(edges[6].Tick - edges[5].Tick), 80, 16);
  // The wait shows in the status.
  bool waited = false;
  for (const uint8_t status : station.Statuses()) {
    waited = waited || (status & BoxStatusWait) != 0;
  }
  EXPECT_TRUE(waited);
}

TEST(BoxKeyer, BufferedSpeedChangesAtItsPointAndItsCancelGoesBackToTheHostsSpeed) {
  BoxStation station;
  station.OpenHost();
  station.Host(Bytes({0x02, 20, 0x1C, 40}) + "EE" + Bytes({0x1E}) + "EE");
  station.RunUntilBoxQuiet();
  std::vector<uint64_t> dots;
  const std::vector<Edge> edges = station.Edges();
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    if (edges[i].Outputs == Key) {
      dots.push_back(edges[i + 1].Tick - edges[i].Tick);
    }
  }
  // The second dot at each speed is whole: 5 units of the divisors 40 and 20 wpm give (the
  // first one's unit began at the speed before).
  ASSERT_EQ(dots.size(), 4u);
  EXPECT_NEAR(static_cast<double>(dots[1]), 5.0 * WpmToSpeedDivisor(40), 1.0);
  EXPECT_NEAR(static_cast<double>(dots[3]), 5.0 * WpmToSpeedDivisor(20), 1.0);
}

TEST(BoxKeyer, ImmediateSettingsMapToTheKeyersOwnAndCloseGivesThemBack) {
  BoxStation station;
  const KeyerState before = station.state;
  station.OpenHost();
  // 30 wpm, weighting 70, lead 50 ms and tail 300 ms, ratio 66 (1:4), side-tone 1000 Hz; the
  // tail is the text's (below), not the paddle's hang.
  station.Host(Bytes({0x02, 30, 0x03, 70, 0x04, 5, 30, 0x17, 66, 0x01, 4}));
  EXPECT_EQ(station.state.SpeedDivisor, WpmToSpeedDivisor(30));
  EXPECT_EQ(station.state.DashUnits, 21);  // 20 for 1:4 and one of weighting
  EXPECT_EQ(station.state.GapUnits, before.GapUnits - 1);
  EXPECT_EQ(station.state.PttDelayTicks, MillisecondsToTicks(50));
  EXPECT_EQ(station.state.ToneHz, 1000);
  EXPECT_EQ(station.state.CharGapUnits, 2 * before.DotUnits);  // the chip's letter space
  station.Host(Bytes({0x00, 0x03}));
  EXPECT_EQ(station.state.CharGapUnits, before.CharGapUnits);
  EXPECT_EQ(station.state.DashUnits, before.DashUnits);
  EXPECT_EQ(station.state.GapUnits, before.GapUnits);
  EXPECT_EQ(station.state.PttDelayTicks, before.PttDelayTicks);
  EXPECT_EQ(station.state.ToneHz, before.ToneHz);
}

TEST(BoxKeyer, TheLeadTheHostSetsComesBeforeTheFirstMark) {
  // 100 ms, none (as loggers' defaults give it) by the lead command and by load defaults, and
  // the keyer's own while the host has set none.
  const int16_t keyers = KeyerState{}.PttDelayTicks;
  const struct {
    std::string Settings;
    int16_t LeadTicks;
  } cases[] = {
      {Bytes({0x04, 10, 0}), MillisecondsToTicks(100)},
      {Bytes({0x04, 0, 0}), 0},
      {Bytes({0x0F, BoxModeSerialEcho, 18, 5, 50, 0, 0, 10, 25, 0, 0, 0, 50, 50, 5, 0}), 0},
      {Bytes({0x02, 18}), keyers},
  };
  for (const auto& c : cases) {
    BoxStation station;
    ASSERT_EQ(station.state.PttDelayTicks, keyers);
    station.OpenHost();
    station.Host(c.Settings + "E");
    station.RunUntilBoxQuiet();
    EXPECT_EQ(station.state.PttDelayTicks, c.LeadTicks) << testing::PrintToString(c.Settings);
    const std::vector<Edge> edges = Keying(station.Edges());
    ASSERT_GE(edges.size(), 2u);
    EXPECT_EQ(edges[0].Outputs, Ptt);
    // The first mark waits for the speed count after the lead, less than a unit.
    EXPECT_GE(edges[1].Tick - edges[0].Tick, static_cast<uint64_t>(c.LeadTicks) + 1)
        << testing::PrintToString(c.Settings);
    EXPECT_LE(edges[1].Tick - edges[0].Tick,
              static_cast<uint64_t>(c.LeadTicks + station.state.SpeedDivisor) + 1)
        << testing::PrintToString(c.Settings);
  }
}

TEST(BoxKeyer, ClearBufferStopsAfterNothingMoreAndDropsPtt) {
  BoxStation station;
  station.OpenHost();
  station.Host("TEST TEST TEST");
  station.RunTicks(400);
  station.Host(Bytes({0x0A}));
  const uint64_t cleared = station.Ticks();
  station.RunUntilBoxQuiet();
  EXPECT_EQ(station.Edges(cleared + 1), std::vector<Edge>{});
  EXPECT_EQ(station.line.Changes.back().Outputs, Off);
  EXPECT_EQ(station.Statuses().back(), 0);
}

// What the engine has been handed (a character or so ahead of the keying) keys on; the rest
// waits for the pause to end.
TEST(BoxKeyer, PauseHoldsWhatTheEngineHasNotBeenHanded) {
  BoxStation station;
  station.OpenHost();
  station.Host("EEEEEEEEEEEE");
  station.RunTicks(300);  // into the first E
  station.Host(Bytes({0x06, 1}));
  station.RunTicks(4000);
  const size_t keyed = MarkStarts(station.Edges()).size();
  EXPECT_LT(keyed, 8u);
  station.RunTicks(4000);
  EXPECT_EQ(MarkStarts(station.Edges()).size(), keyed);
  station.Host(Bytes({0x06, 0}));
  station.RunUntilBoxQuiet();
  EXPECT_EQ(MarkStarts(station.Edges()).size(), 12u);
}

TEST(BoxKeyer, KeyImmediateKeysDownUntilTheHostLetsGo) {
  BoxStation station;
  station.OpenHost();
  station.Host(Bytes({0x0B, 1}));
  station.RunTicks(1000);
  EXPECT_EQ(station.line.Changes.back().Outputs, Key);
  station.Host(Bytes({0x0B, 0}));
  station.RunTicks(10);
  EXPECT_EQ(station.line.Changes.back().Outputs, Off);
}

TEST(BoxKeyer, ThePaddleBreaksInEmptiesTheBufferAndItsEdgesGoToThePaddleEcho) {
  // Every tick at its time: the recording line does not tell a run-ahead plan of the contact.
  BoxStation station(Machine::Stepping::EveryTick);
  station.OpenHost();
  station.Host(Bytes({0x0E, BoxModePaddleEcho | BoxModeSerialEcho}) + "TEST TEST");
  station.RunTicks(1500);
  station.line.Held = LineInputsIdle & ~LineDsr;  // the dot contact closes
  station.RunTicks(100);
  station.line.Held = LineInputsIdle;
  station.RunTicks(3000);
  int used = 0;
  station.Locked([&] { used = station.box.Used(); });
  EXPECT_EQ(used, 0);
  bool brokeIn = false;
  for (const uint8_t status : station.Statuses()) {
    brokeIn = brokeIn || (status & BoxStatusBreakIn) != 0;
  }
  EXPECT_TRUE(brokeIn);
  int downs = 0, ups = 0;
  for (const BoxStation::Sent& sent : station.BoxTokens()) {
    downs += sent.Kind == BoxTokenKeyDown ? 1 : 0;
    ups += sent.Kind == BoxTokenKeyUp ? 1 : 0;
  }
  EXPECT_GE(downs, 1);  // the dots by hand
  EXPECT_EQ(ups, downs);
  EXPECT_EQ(station.line.Changes.back().Outputs, Off);
}

TEST(BoxKeyer, TheUtilitysTextTakesOverAndEmptiesTheBuffer) {
  BoxStation station;
  station.OpenHost();
  station.Host("TEST TEST TEST");
  station.RunTicks(600);
  station.Locked([&] { station.PassText("E"); });
  station.RunUntilBoxQuiet();
  int used = 0;
  station.Locked([&] { used = station.box.Used(); });
  EXPECT_EQ(used, 0);
  EXPECT_EQ(station.Statuses().back(), 0);
}

TEST(BoxKeyer, ASpeedChangeByAnotherIsReportedAsTheSpeedPot) {
  BoxStation station;
  station.OpenHost();
  station.Host(Bytes({0x05, 10, 30, 0}));
  station.RunTicks(10);
  station.Locked([&] { station.state.SpeedDivisor = WpmToSpeedDivisor(25); });
  station.RunTicks(10);
  std::vector<uint64_t> pots;
  for (const BoxStation::Sent& sent : station.BoxTokens()) {
    if (sent.Kind == BoxTokenPot) {
      pots.push_back(sent.Value);
    }
  }
  EXPECT_EQ(pots,
            std::vector<uint64_t>{static_cast<uint64_t>(SpeedDivisorToWpm(WpmToSpeedDivisor(25)))});
  // The host's own speed is no pot change.
  station.Host(Bytes({0x02, 35}));
  station.RunTicks(10);
  EXPECT_EQ(station.BoxTokens().size(), 1u);
}

// One queue: what the box and the network front queue keys in the order it came.
TEST(BoxKeyer, NetworkAndBoxTextsKeyInTurn) {
  BoxStation station;
  station.OpenHost();
  station.Host("EE");
  ASSERT_TRUE(station.QueueText("T"));
  station.Host("E");
  station.RunUntilBoxQuiet();
  std::string signs;
  for (const auto& [outputs, ticks] : Runs(Keying(station.Edges()))) {
    if (outputs == Key) {
      signs.push_back(ticks < 160 ? '.' : '-');
    }
  }
  EXPECT_EQ(signs, "..-.");
}

TEST(BoxKeyer, MergedLettersKeyAsOneSignWithElementGapsOnly) {
  for (const std::string& before : {std::string(), std::string("E")}) {
    BoxStation station;
    station.OpenHost();
    station.Host(before + Bytes({0x1B, 'S', 'K'}));
    station.RunUntilBoxQuiet();
    std::vector<std::pair<uint8_t, uint64_t>> runs = Runs(Keying(station.Edges()));
    // From the first mark of the merged sign to its last.
    std::string signs;
    bool longGap = false;
    size_t first = before.empty() ? 1 : 3;  // the PTT lead, then E and the pause after it
    for (size_t i = first; i + 1 < runs.size(); ++i) {
      if (runs[i].first == Key) {
        signs.push_back(runs[i].second < 160 ? '.' : '-');
      } else if (i + 2 < runs.size()) {
        longGap = longGap || runs[i].second > 100;
      }
    }
    EXPECT_EQ(signs, "...-.-") << before;
    EXPECT_FALSE(longGap) << before;
    EXPECT_EQ(station.Echoes(), before + "SK");
  }
}

TEST(BoxKeyer, BackspaceTakesBackTheLastCharacterNotYetBegun) {
  BoxStation station;
  station.OpenHost();
  station.Host(Bytes({0x06, 1}) + "EET" + Bytes({0x08, 0x06, 0}));
  station.RunUntilBoxQuiet();
  EXPECT_EQ(MarkStarts(station.Edges()).size(), 2u);
  EXPECT_EQ(station.Echoes(), "EE");
}

// The chip keeps PTT after a message for three dots and its tail setting: a character that
// comes within that time follows without a PTT lead, as the loggers that pace their characters
// themselves expect.
TEST(BoxKeyer, PttStaysForTheTailAfterATextAndACharacterWithinItNeedsNoLead) {
  for (const int tail : {0, 30}) {  // 0 and 300 ms
    BoxStation station;
    station.OpenHost();
    station.Host(Bytes({0x04, 0, tail}) + "E");
    station.RunUntilBoxQuiet();
    const std::vector<Edge> edges = Keying(station.Edges());
    ASSERT_EQ(edges.size(), 4u);  // PTT, key, key up, PTT off
    const uint64_t dot = 80;
    const uint64_t tailTicks =
        3 * dot + static_cast<uint64_t>(MillisecondsToTicks(static_cast<uint16_t>(tail * 10)));
    // PTT drops when the text's last pause ends (an element gap and the chip's letter space
    // after the mark, three dots in all), or at the end of the element gap in which a longer
    // tail runs out.
    const uint64_t pause = 80 + 160;
    const uint64_t held = tailTicks > pause ? tailTicks : pause;
    EXPECT_GE(edges[3].Tick - edges[2].Tick, held) << tail;
    EXPECT_LE(edges[3].Tick - edges[2].Tick, held + (tailTicks > pause ? 80 : 0) + 1) << tail;

    // A character that comes within the tail: no new lead.
    const uint64_t from = station.Ticks();
    station.Host("E");
    station.RunTicks(120);
    station.Host("T");
    station.RunUntilBoxQuiet();
    const std::vector<Edge> more = station.Edges(from);
    int pttOffs = 0;
    for (const Edge& edge : more) {
      pttOffs += edge.Outputs == Off ? 1 : 0;
    }
    EXPECT_EQ(pttOffs, 1) << tail;
  }
}

// A logger that paces its letters itself, as fldigi does: it sends each letter alone when the
// one before should have ended on the chip (the letter's elements and gaps and a three-dot
// letter space, at the speed it set) and never sends a space; a word space is only a pause of
// four dots more before the next letter. Keyed with a longer letter space the box would fall
// behind at every letter until a pause between words no longer showed.
TEST(BoxKeyer, ALoggerThatPacesItsLettersGetsItsWordSpaces) {
  for (const int wpm : {18, 25, 35}) {
    BoxStation station;
    station.OpenHost();
    station.Host(Bytes({0x02, wpm}));
    const std::string text = "CQ TEST DE DL1ABC";
    const double dotTicks = 1.2 * LineTicksPerSecond / wpm;
    double due = 0;  // ticks since the first letter when the logger sends the next
    const uint64_t start = station.Ticks();
    for (const char character : text) {
      station.RunTicks(static_cast<uint64_t>(due) + start - station.Ticks());
      int dots = 4;  // a space: four dots more than the letter space
      if (character != ' ') {
        station.Host(std::string(1, character));
        const MorseEntry entry = MorseTable[character - MorseFirstChar];
        dots = 2;
        for (int element = 0; element < entry.Length; ++element) {
          dots += (entry.Pattern & (0x80 >> element)) != 0 ? 4 : 2;
        }
      }
      due += dots * dotTicks;
    }
    station.RunUntilBoxQuiet();
    MorseDecoder decoder;
    for (const Edge& edge : station.Edges()) {
      if (edge.Outputs == Key) {
        decoder.KeyDown(edge.Tick);
      } else {
        decoder.KeyUp(edge.Tick);
      }
    }
    EXPECT_EQ(decoder.Final(), text) << wpm << " wpm";
    EXPECT_EQ(station.Echoes(), "CQTESTDEDL1ABC") << wpm << " wpm";
  }
}

// The software paddle against the real one: the same contacts closed for the same ticks, once
// through the line's inputs (read at every tick) and once by the host (on the run-ahead clock,
// as torba runs), key the same edges and send the box the same status and paddle echo.
struct PaddleRun {
  std::vector<Edge> Edges;
  std::vector<std::tuple<int, uint64_t, uint64_t>> Tokens;
};

PaddleRun RunPaddle(bool software, const std::string& before, uint8_t contacts,
                    uint64_t holdTicks) {
  BoxStation station(software ? Machine::Stepping::RunAhead : Machine::Stepping::EveryTick);
  station.OpenHost();
  station.Host(Bytes({0x0E, BoxModePaddleEcho | BoxModeSerialEcho}) + before);
  station.RunTicks(700);
  const uint8_t closed = static_cast<uint8_t>(((contacts & BoxSoftwareDit) != 0 ? LineDsr : 0) |
                                              ((contacts & BoxSoftwareDah) != 0 ? LineDcd : 0));
  if (software) {
    station.Host(Bytes({0x14, contacts}));
  } else {
    station.line.Held = static_cast<uint8_t>(LineInputsIdle & ~closed);
  }
  station.RunTicks(holdTicks);
  if (software) {
    station.Host(Bytes({0x14, 0}));
  } else {
    station.line.Held = LineInputsIdle;
  }
  station.RunTicks(4000);
  PaddleRun run{station.Edges(), {}};
  for (const BoxStation::Sent& sent : station.BoxTokens()) {
    run.Tokens.emplace_back(sent.Kind, sent.Value, sent.Tick);
  }
  return run;
}

TEST(BoxKeyer, TheSoftwarePaddleKeysTickForTickLikeThePaddlesContacts) {
  struct Case {
    const char* Name;
    std::string Before;  // what the host buffered first
    uint8_t Contacts;
  };
  const std::vector<Case> cases = {
      {"dit held", "", BoxSoftwareDit},
      {"dah held", "", BoxSoftwareDah},
      {"squeezed", "", BoxSoftwareDit | BoxSoftwareDah},
      {"dit breaking in on a text", "TEST TEST", BoxSoftwareDit},
  };
  for (const Case& c : cases) {
    const PaddleRun paddle = RunPaddle(false, c.Before, c.Contacts, 300);
    const PaddleRun host = RunPaddle(true, c.Before, c.Contacts, 300);
    EXPECT_EQ(host.Edges, paddle.Edges) << c.Name;
    EXPECT_EQ(host.Tokens, paddle.Tokens) << c.Name;
    bool brokeIn = false;
    int keyDowns = 0;
    for (const auto& [kind, value, tick] : host.Tokens) {
      brokeIn = brokeIn || (kind == BoxTokenStatus && (value & BoxStatusBreakIn) != 0);
      keyDowns += kind == BoxTokenKeyDown ? 1 : 0;
    }
    EXPECT_TRUE(brokeIn) << c.Name;
    EXPECT_GE(keyDowns, 1) << c.Name;  // the paddle echo has the hand-sent elements
    EXPECT_EQ(host.Edges.back().Outputs, Off) << c.Name;
  }
}

TEST(BoxKeyer, ASqueezeOfTheSoftwarePaddleKeysDotsAndDashesInTurn) {
  const PaddleRun run = RunPaddle(true, "", BoxSoftwareDit | BoxSoftwareDah, 1200);
  std::vector<uint64_t> marks;
  for (const auto& [outputs, ticks] : Runs(Keying(run.Edges))) {
    if (outputs == Key) {
      marks.push_back(ticks);
    }
  }
  ASSERT_GE(marks.size(), 4u);
  for (size_t i = 1; i < marks.size(); ++i) {
    EXPECT_NE(marks[i], marks[i - 1]) << "mark " << i;  // dit, dah, dit, ...
  }
}

// A logger that closes the host, opens it anew or resets the box with a contact held leaves
// no contact closed: the keying ends as it would on letting the paddle go.
TEST(BoxKeyer, AHeldSoftwareContactOpensWithTheHost) {
  struct Case {
    const char* Name;
    std::string Bytes;
  };
  const std::vector<Case> cases = {
      {"host close", Bytes({0x00, 0x03})},
      {"host open anew", Bytes({0x00, 0x02})},
      {"reset", Bytes({0x00, 0x01})},
  };
  for (const Case& c : cases) {
    BoxStation station;
    station.OpenHost();
    station.Host(Bytes({0x14, BoxSoftwareDit | BoxSoftwareDah}));
    station.RunTicks(500);
    ASSERT_FALSE(station.Edges().empty()) << c.Name;
    station.Host(c.Bytes);
    EXPECT_EQ(station.paddle.Held(), 0) << c.Name;
    station.RunTicks(1000);
    const size_t edges = station.Edges().size();
    station.RunTicks(3000);
    EXPECT_EQ(station.Edges().size(), edges) << c.Name;
    EXPECT_EQ(station.line.Changes.back().Outputs, Off) << c.Name;
  }
}

TEST(BoxKeyer, TheSoftwarePaddleDoesNothingWhileTheHostIsClosed) {
  BoxStation station;
  station.Host(Bytes({0x14, BoxSoftwareDit}));
  station.RunTicks(1000);
  EXPECT_EQ(station.paddle.Held(), 0);
  EXPECT_TRUE(Keying(station.Edges()).empty());
}

}  // namespace
