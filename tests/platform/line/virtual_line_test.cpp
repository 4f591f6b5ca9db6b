// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/virtual_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "keyer/engine/keyer_state.h"
#include "keyer/engine/keyer_tick.h"
#include "keyer/engine/timebase.h"
#include "platform/edge_timing.h"
#include "platform/line/line_client.h"
#include "platform/line/line_protocol.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker_tones.h"
#include "tests/platform/pc/machine_fakes.h"
#include "tests/support/temp_folder.h"

using namespace std::chrono_literals;

namespace {

class VirtualLineTest : public testing::Test {
 protected:
  VirtualLineTest() : socket(folder.Path() + "/com1.line") {
    std::string notice;
    line = VirtualLine::Open(socket, &notice);
    EXPECT_TRUE(line->Serving()) << notice;
  }
  std::unique_ptr<LineClient> Attach() {
    std::string error;
    auto client = LineClient::AttachPath(socket, &error);
    EXPECT_TRUE(client) << error;
    return client;
  }

  TempFolder folder;
  std::string socket;
  std::unique_ptr<VirtualLine> line;
};

TEST_F(VirtualLineTest, ClientSeesTheKeyersLineChangesTickForTick) {
  Machine machine(Machine::TimeSource::Virtual);
  McrRecordingIo io(machine);
  SpeakerTones speaker(io);
  KeyerState state;
  ApplyInstallSettings(state, {});
  machine.ConnectLine(1, *line);
  machine.SetInterruptVector(0x0C, [&] { KeyerTick(state, io, speaker); });
  auto client = Attach();
  auto first = client->Next(5s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Outputs, 0);

  ActivateTimebase(state, io);
  state.InputText.Length = 3;
  std::memcpy(state.InputText.Chars, "TNX", 3);
  state.LoadPending = 1;
  WriteLines(state, io, McrPtt);
  machine.RunFor(10s);

  uint8_t outputs = 0;
  size_t changes = 0;
  for (auto [tick, mcr] : io.McrWrites) {
    if ((mcr & LineOutputs) == outputs)
      continue;
    outputs = mcr & LineOutputs;
    auto change = client->Next(5s);
    ASSERT_TRUE(change) << "change " << changes;
    EXPECT_EQ(change->At.Tick, tick) << "change " << changes;
    EXPECT_EQ(change->Outputs, outputs) << "change " << changes;
    ++changes;
  }
  EXPECT_EQ(changes, 2u + 2 * 7);  // PTT on and off; - -. -..-
  EXPECT_FALSE(client->Next(0ms));
}

TEST_F(VirtualLineTest, ClientSetsThePaddleInputsTheUartReads) {
  Machine machine(Machine::TimeSource::Virtual);
  machine.ConnectLine(1, *line);
  auto client = Attach();
  EXPECT_EQ(machine.Io().In(0x3FE) & 0xF0, LineInputsIdle);

  struct Case {
    const char* Settings;
    uint8_t Inputs;
  } cases[] = {
      {"DSR=0", LineCts | LineDcd},        // dot contact closed
      {"DSR=1 DCD=0", LineCts | LineDsr},  // dash contact closed
      {"CTS=0 RI=1 DCD=1", LineDsr | LineRi | LineDcd},
      {"", LineDsr | LineRi | LineDcd},  // only asks
  };
  for (const Case& c : cases) {
    EXPECT_EQ(client->Set(c.Settings), c.Inputs) << c.Settings;
    EXPECT_EQ(machine.Io().In(0x3FE) & 0xF0, c.Inputs) << c.Settings;
  }
  std::string error;
  EXPECT_EQ(client->Set("DTR=1", &error), std::nullopt);
  EXPECT_NE(error.find("not an input setting: DTR=1"), std::string::npos) << error;
  EXPECT_EQ(client->Set("DSR=2", &error), std::nullopt);
  EXPECT_EQ(line->Inputs({}), LineDsr | LineRi | LineDcd);  // refused requests change nothing
}

TEST_F(VirtualLineTest, AClientsSettingsAreWithdrawnWhenItLeaves) {
  auto watcher = Attach();
  auto paddle = Attach();
  ASSERT_TRUE(watcher->Set("RI=1"));
  ASSERT_TRUE(paddle->Set("DSR=0 DCD=0"));
  paddle.reset();
  // The server sees the departure in its own time; ask until it has.
  std::optional<uint8_t> inputs;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    inputs = watcher->Set("");
    if (inputs == (LineInputsIdle | LineRi))
      break;
  }
  EXPECT_EQ(inputs, LineInputsIdle | LineRi);
}

// As many changes as the line queues, in messages of the widest numbers: more than a socket
// holds, so that the last of them are still queued in the line when it closes. The last change
// is key up and PTT off.
void QueueMoreThanASocketHolds(VirtualLine& line, uint64_t count, uint64_t firstTick) {
  for (uint64_t n = 0; n < count; ++n) {
    const uint8_t outputs = n + 1 == count ? 0 : n % 2 ? LineRts : LineRts | LineDtr;
    line.Post({outputs, {firstTick + n, INT64_MAX - static_cast<int64_t>(count - n)}});
  }
}

constexpr uint64_t QueuedChanges = 4096;  // what the line's queue holds
constexpr uint64_t WideTick = 10'000'000'000'000'000'000u;

TEST_F(VirtualLineTest, ClosingDeliversEveryChangeMadeBeforeToAttachedClients) {
  auto client = Attach();
  ASSERT_TRUE(client->Next(5s));  // the state at attaching
  QueueMoreThanASocketHolds(*line, QueuedChanges, WideTick);
  std::thread closer([&] { line.reset(); });  // while the client reads
  uint64_t received = 0;
  LineChange last;
  while (std::optional<LineChange> change = client->Next(5s)) {
    EXPECT_EQ(change->At.Tick, WideTick + received);
    last = *change;
    ++received;
  }
  closer.join();
  EXPECT_TRUE(client->Closed());
  EXPECT_EQ(received, QueuedChanges);
  EXPECT_EQ(last.Outputs, 0) << "key up and PTT off is the last change";
}

TEST_F(VirtualLineTest, AnEdgePostedAheadReachesClientsAtItsTimeOnceOrNotAtAll) {
  auto client = Attach();
  ASSERT_TRUE(client->Next(5s));  // the state at attaching
  // Taken back before its time: no client ever hears of it.
  const int64_t far = MonotonicNs() + 10'000'000'000;
  line->Post({LineDtr, {1, 0}, far});
  EXPECT_TRUE(line->CancelAfter(far - 1));
  // Due in a while: not sent before, sent at its time. A second ahead, so that a loaded machine
  // does not pass it before the first look.
  const int64_t due = MonotonicNs() + 1'000'000'000;
  line->Post({LineRts, {2, 0}, due});
  std::optional<LineChange> change = client->Next(5s);
  ASSERT_TRUE(change);
  EXPECT_GE(MonotonicNs(), due);
  EXPECT_EQ(change->At.Tick, 2u);
  EXPECT_EQ(change->Outputs, LineRts);
  EXPECT_FALSE(line->CancelAfter(due - 1)) << "it has gone out";
  // Due now, then one due in a while that an outside event takes back before the machine says
  // what comes instead.
  line->Post({0, {4, 0}});
  line->Post({LineRts, {5, 0}, MonotonicNs()});
  line->Post({LineRts | LineDtr, {6, 0}});
  const int64_t later = MonotonicNs() + 10'000'000'000;
  line->Post({0, {9, 0}, later});
  EXPECT_TRUE(line->CancelAfter(later - 1));
  line->Post({LineDtr, {7, 0}});
  std::vector<std::pair<uint64_t, uint8_t>> heard;
  while (heard.size() < 4 && (change = client->Next(5s))) {
    heard.emplace_back(change->At.Tick, change->Outputs);
  }
  EXPECT_EQ(heard, (std::vector<std::pair<uint64_t, uint8_t>>{
                       {4, 0}, {5, LineRts}, {6, LineRts | LineDtr}, {7, LineDtr}}));
  EXPECT_FALSE(client->Next(100ms)) << "nothing twice, nothing taken back";
}

// The observer hears of each edge as it is handed to the clients, never before its time.
TEST_F(VirtualLineTest, TheObserverHearsOfEachEdgeAsItIsSent) {
  struct Arrivals : EdgeObserver {
    void Reached(const LineEdge& edge, int64_t reachedNs) override {
      std::lock_guard guard(Mutex);
      Seen.push_back({edge.At.Tick, edge.DueNs == LineEdge::DueNow ? 0 : reachedNs - edge.DueNs});
    }
    std::mutex Mutex;
    std::vector<std::pair<uint64_t, int64_t>> Seen;  // tick, late by
  } arrivals;
  line->ObserveEdges(&arrivals);
  auto client = Attach();
  ASSERT_TRUE(client->Next(5s));
  const int64_t due = MonotonicNs() + 50'000'000;
  line->Post({LineRts, {1, 0}});
  line->Post({LineRts | LineDtr, {2, 0}, due});
  ASSERT_TRUE(client->Next(5s));
  ASSERT_TRUE(client->Next(5s));
  line.reset();
  ASSERT_EQ(arrivals.Seen.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(arrivals.Seen[i].first, i + 1);
    EXPECT_GE(arrivals.Seen[i].second, 0) << "edge " << i;
  }
}

TEST_F(VirtualLineTest, AClientThatReadsNothingDoesNotHoldTheClose) {
  auto reader = Attach();
  auto stuck = Attach();
  ASSERT_TRUE(reader->Next(5s));
  QueueMoreThanASocketHolds(*line, QueuedChanges, WideTick);
  std::thread closer([&] { line.reset(); });
  uint64_t received = 0;
  while (reader->Next(5s)) {
    ++received;
  }
  closer.join();  // returns although `stuck` never reads
  EXPECT_EQ(received, QueuedChanges) << "the reading client still gets every change";
  while (stuck->Next(5s)) {
  }
  EXPECT_TRUE(stuck->Closed());
}

TEST_F(VirtualLineTest, SecondKeyerOnTheSameLineRunsWithoutASocket) {
  std::string notice;
  auto second = VirtualLine::Open(socket, &notice);
  EXPECT_FALSE(second->Serving());
  EXPECT_NE(notice.find("served by another keyer"), std::string::npos) << notice;
  line.reset();  // the first keyer ends and removes its socket
  EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST(VirtualLineSocketTest, StaleSocketOfADeadKeyerIsReplaced) {
  TempFolder folder;
  std::string socket = folder.Path() + "/com2.line";
  std::string notice;
  {
    auto dead = VirtualLine::Open(socket, &notice);
    // A keyer that died leaves its socket; a hard link keeps the name after this one ends.
    ASSERT_EQ(link(socket.c_str(), (socket + ".old").c_str()), 0);
  }
  ASSERT_EQ(rename((socket + ".old").c_str(), socket.c_str()), 0);
  auto line = VirtualLine::Open(socket, &notice);
  EXPECT_TRUE(line->Serving()) << notice;
  std::string error;
  EXPECT_TRUE(LineClient::AttachPath(socket, &error)) << error;
}

TEST(LineProtocolTest, MessagesReadBackAsWritten) {
  LineStamp at{123456, 64300000};
  EXPECT_EQ(FormatLineChange(at, LineDtr | LineRts), "line 123456 64300000 DTR=1 RTS=1");
  LineStamp read;
  uint8_t outputs;
  ASSERT_TRUE(ParseLineChange(FormatLineChange(at, LineRts), &read, &outputs));
  EXPECT_EQ(read.Tick, at.Tick);
  EXPECT_EQ(read.TimelineNs, at.TimelineNs);
  EXPECT_EQ(outputs, LineRts);
  EXPECT_EQ(FormatInputs(LineInputsIdle), "inputs CTS=1 DSR=1 RI=0 DCD=1");
  uint8_t inputs;
  ASSERT_TRUE(ParseInputs("inputs CTS=0 DSR=1 RI=1 DCD=0", &inputs));
  EXPECT_EQ(inputs, LineDsr | LineRi);
  EXPECT_FALSE(ParseLineChange("line 12 x DTR=1 RTS=0", &read, &outputs));
  EXPECT_FALSE(ParseInputs("inputs CTS=1", &inputs));
}

TEST(VirtualLineOpenTest, ALineThatCouldNeverBeToldToStopIsNotOpened) {
  pid_t child = fork();
  if (child == 0) {
    int next = dup(0);
    close(next);
    rlimit none{static_cast<rlim_t>(next), static_cast<rlim_t>(next)};
    setrlimit(RLIMIT_NOFILE, &none);
    std::string notice;
    auto line = VirtualLine::Open("", &notice);
    _exit(!line && notice.starts_with("cannot make an event: ") ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
