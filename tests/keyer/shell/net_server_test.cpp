// SPDX-License-Identifier: GPL-3.0-or-later
// The network thread with the keyer on the virtual clock: a client's datagrams go in, and the
// "^" and "h" replies and "break" come back, each emitted in the tick the test expects.

#include "keyer/shell/net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "net_station.h"
#include "platform/line/modem_line.h"
#include "tests/support/loopback_udp.h"

namespace {

using namespace std::chrono_literals;
// Runs a real NetServer on a loopback port against a NetStation, whose time moves in steps the
// test asks for. Datagrams sent from the client socket are read on the server's own thread, so a
// test first waits until their effect shows in the keyer, then runs ticks, then receives the
// reply. Tokens emitted by the machine pass through the Forwarder, which notes their times before
// the server gets them. Since datagrams from one socket are read in order, a later request with a
// visible effect proves that an earlier one without any has been read.
constexpr auto Deadline = 20s;

// Standard error into a file while the object lives, for the notices a test reads.
class StderrCapture {
 public:
  StderrCapture() {
    // A writable array, because mkstemp puts the chosen name in place of the X's.
    char name[] = "/tmp/torba-net-stderr-XXXXXX";
    file_ = mkstemp(name);
    // The open descriptor keeps the file alive, so nothing is left in /tmp even if the test dies.
    unlink(name);
    saved_ = dup(STDERR_FILENO);
    dup2(file_, STDERR_FILENO);
  }
  ~StderrCapture() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(file_);
  }
  std::string Text() const {
    std::string text;
    char buffer[4096];
    ssize_t size;
    // The file and standard error share one offset since dup2. Reading with pread leaves it alone,
    // so notices written later still go to the end and Text can be called again.
    for (off_t at = 0; (size = pread(file_, buffer, sizeof buffer, at)) > 0; at += size) {
      text.append(buffer, static_cast<size_t>(size));
    }
    return text;
  }

 private:
  int file_ = -1, saved_ = -1;
};

// A loopback UDP socket bound to a free port.
int LoopbackSocket(uint16_t* port) {
  sockaddr_in address;
  const int fd = BoundLoopbackSocket(address);
  *port = ntohs(address.sin_port);
  return fd;
}

// Records the time of each token and hands it on to the server.
struct Forwarder : MachineOutput {
  void Deliver(uint64_t token, std::chrono::nanoseconds time) override {
    Times.push_back(time.count());
    Server->Deliver(token, time);
  }
  // StartServer sets this before it connects the forwarder to the machine; Deliver uses it
  // unchecked.
  NetServer* Server = nullptr;
  std::vector<int64_t> Times;
};

class NetServerTest : public testing::Test {
 protected:
  void SetUp() override { StartServer("0"); }
  // Starts the server on a free port, with TORBA_NET_OPEN as given.
  void StartServer(const char* open) {
    // The old server ends before its successor is handed the same keyer and machine, and the old
    // client socket goes with it, so no late reply can reach the next test step.
    server.reset();
    if (client >= 0) {
      close(client);
    }
    std::string error;
    std::optional<NetConfig> config = ReadNetConfig("127.0.0.1:6789", nullptr, &error, open);
    ASSERT_TRUE(config) << error;
    // The port in the text above only satisfies the parser. With 0 the kernel picks one, and
    // server->Port() below tells which.
    reinterpret_cast<sockaddr_in&>(config->Listen.Storage).sin_port = 0;  // a free port
    server = NetServer::Start(*config, station.keyer, station.machine, &error);
    ASSERT_TRUE(server) << error;
    forwarder.Server = server.get();
    station.machine.ConnectOutput(forwarder);
    client = socket(AF_INET, SOCK_DGRAM, 0);
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(server->Port()));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  }
  void TearDown() override {
    server.reset();
    close(client);
  }

  void Send(const std::string& datagram) {
    // A failed ASSERT returns from this helper alone: the test is marked failed but goes on to its
    // next line.
    ASSERT_EQ(sendto(client, datagram.data(), datagram.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(datagram.size()));
  }

  // Waits until the network thread has put a request into the keyer.
  bool WaitFor(const std::function<bool()>& condition) {
    // Real time, not the station's virtual time: the network thread runs on the real clock, and no
    // ticks are run while waiting.
    const auto end = std::chrono::steady_clock::now() + Deadline;
    while (std::chrono::steady_clock::now() < end) {
      bool met = false;
      // The condition reads state that the network thread changes, so it is evaluated with the
      // machine's interrupts disabled.
      station.Locked([&] { met = condition(); });
      if (met) {
        return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  std::string Receive() {
    pollfd fd{client, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(std::chrono::milliseconds(Deadline).count())) != 1) {
      return "(nothing)";
    }
    // Larger than the 256 bytes a reply may have, so that one that is too long shows up instead of
    // being cut to fit.
    char buffer[300];
    const ssize_t size = recv(client, buffer, sizeof buffer, 0);
    return size < 0 ? "(error)" : std::string(buffer, static_cast<size_t>(size));
  }

  // Whether a datagram waits for the client now or within a little while.
  bool AnotherReply() {
    pollfd fd{client, POLLIN, 0};
    // Absence can only be shown by waiting the time out, so this wait is far shorter than
    // Deadline.
    return poll(&fd, 1, 200) == 1;
  }

  uint64_t TickOf(int64_t ns) const {
    // Adding half a second's worth rounds to the nearest tick. Tick 1 lies at 520833.3 ns; cut to
    // 520833 it gives 999999360 before the rounding, which plain division would turn into tick 0.
    return static_cast<uint64_t>((ns * 1920 + 500'000'000) / 1'000'000'000);
  }

  // The tick of the last key-up edge.
  uint64_t LastKeyUp() const {
    const std::vector<Edge> edges = station.Edges();
    // The index runs from the last edge down to 1, so edges[i - 1] exists; with fewer than two
    // edges the loop is skipped and the result is 0.
    for (size_t i = edges.size(); i-- > 1;) {
      // The key is DTR and PTT is RTS: key up means DTR falls while RTS stays. The later fall of
      // RTS to 0 does not match.
      if (edges[i - 1].Outputs == (LineRts | LineDtr) && edges[i].Outputs == LineRts) {
        return edges[i].Tick;
      }
    }
    return 0;
  }

  NetStation station;
  Forwarder forwarder;
  std::unique_ptr<NetServer> server;
  int client = -1;
  sockaddr_in to{};
};

TEST_F(NetServerTest, AnEchoComesBackWhenTheTextsLastMarkEnds) {
  Send("5nn *^ dropped\r\n");
  // Without this wait RunUntilQuiet could find the keyer still idle and return after its first 200
  // ticks, before the text was queued.
  ASSERT_TRUE(WaitFor([&] { return station.keyer.Record().Mode != NetKeyingState::Idle; }));
  station.RunUntilQuiet();
  // The echo keeps the client's lower case and spaces but shows "*" as "+"; the caret and what
  // follows it are gone.
  EXPECT_EQ(Receive(), "5nn +\r\n");
  ASSERT_EQ(forwarder.Times.size(), 1u);
  EXPECT_EQ(TickOf(forwarder.Times[0]), LastKeyUp());
}

TEST_F(NetServerTest, AnArmedReplyComesBackWhenTheNextTextsLastMarkEnds) {
  Send("\x1bhHELLO");
  Send("\x1bhWORLD");  // replaces the first
  Send("TEST");
  ASSERT_TRUE(WaitFor([&] { return station.keyer.Record().Mode != NetKeyingState::Idle; }));
  station.RunUntilQuiet();
  EXPECT_EQ(Receive(), "hWORLD\r\n");
  ASSERT_EQ(forwarder.Times.size(), 1u);
  EXPECT_EQ(TickOf(forwarder.Times[0]), LastKeyUp());
}

TEST_F(NetServerTest, AbortAnswersThePendingReplyWithBreakAtOnce) {
  Send("CQ CQ CQ^");
  ASSERT_TRUE(WaitFor([&] { return station.keyer.Record().Mode != NetKeyingState::Idle; }));
  // 600 ticks are about 0.31 s at 1920 ticks a second, so the abort falls in the middle of the
  // text.
  station.RunTicks(600);
  Send(
      "\x1b"
      "4");
  EXPECT_EQ(Receive(), "break\r\n");
  ASSERT_TRUE(
      WaitFor([&] { return station.keyer.Unsent() == 0 && station.state.ElementIndex == 0; }));
  EXPECT_EQ(station.Edges().back().Outputs, 0) << "key up, PTT off";
  // About ten seconds of virtual time, in which a token that had survived the abort would be
  // delivered.
  station.RunTicks(20000);
  EXPECT_TRUE(forwarder.Times.empty()) << "the echo never leaves";
}

TEST_F(NetServerTest, HostileDatagramsChangeNothingAndTheKeyerGoesOn) {
  Send(std::string(257, 'E'));  // oversized: dropped whole
  Send(
      "\x1b"
      "2 999");
  Send(
      "\x1b"
      "7 abc");
  Send(std::string("\x1b\x00\xff\x1b", 4));
  Send(
      "\x1b"
      "c 11");
  Send("E^");  // the first that counts
  ASSERT_TRUE(WaitFor([&] { return station.keyer.Record().Mode != NetKeyingState::Idle; }));
  // Speed and weight still have the values that a reset gives, although a speed and a weight
  // request came before.
  EXPECT_EQ(station.state.SpeedDivisor, 16);
  EXPECT_EQ(station.state.DashUnits, 15);
  station.RunUntilQuiet();
  EXPECT_EQ(Receive(), "E\r\n");
}

}  // namespace

namespace {

TEST_F(NetServerTest, SettingRequestsReachTheKeyersSettings) {
  struct Case {
    std::string Datagram;
    std::function<bool(const KeyerState&)> Holds;
  };
  // The rows run in order on one keyer. Dash and gap units add up to 20: weight 10 moves one unit
  // from gap to dash (16 and 4), weight -50 moves three the other way (12 and 8).
  const std::vector<Case> cases = {
      {"\x1b"
       "2 30",
       [](const KeyerState& s) { return s.SpeedDivisor == 15; }},
      {"\x1b"
       "3 700",
       [](const KeyerState& s) { return s.ToneHz == 700 && s.MonitorOn; }},
      {"\x1b"
       "3 0",
       [](const KeyerState& s) { return s.MonitorOn == 0; }},
      {"\x1b"
       "3 600",
       [](const KeyerState& s) { return s.ToneHz == 600 && s.MonitorOn; }},
      {"\x1b"
       "g0",
       [](const KeyerState& s) { return s.MonitorOn == 0; }},
      {"\x1b"
       "g70",
       [](const KeyerState& s) { return s.MonitorOn == 1; }},
      {"\x1b"
       "7 10",
       [](const KeyerState& s) { return s.DashUnits == 16 && s.GapUnits == 4; }},
      {"\x1b"
       "7 -50",
       [](const KeyerState& s) { return s.DashUnits == 12 && s.GapUnits == 8; }},
      {"\x1b"
       "d 0",
       [](const KeyerState& s) { return s.PttDelayTicks == 100; }},  // the network's own lead
      {"\x1b"
       "0",
       [](const KeyerState& s) {
         // Last, because the rows above have moved these values: speed from 15 back to 16, dash
         // from 12 to 15, gap from 8 to 5, tone from 600 to 500.
         return s.SpeedDivisor == 16 && s.DashUnits == 15 && s.GapUnits == 5 &&
                s.PttDelayTicks == 100 && s.ToneHz == 500;
       }},
  };
  for (const Case& c : cases) {
    Send(c.Datagram);
    // substr(1) leaves the ESC out of the failure message.
    EXPECT_TRUE(WaitFor([&] { return c.Holds(station.state); })) << c.Datagram.substr(1);
  }
}

TEST_F(NetServerTest, PttRequestsSwitchTheLine) {
  Send(
      "\x1b"
      "a1");
  ASSERT_TRUE(WaitFor([&] { return station.line.Changes.back().Outputs == LineRts; }));
  Send(
      "\x1b"
      "a0");
  ASSERT_TRUE(WaitFor([&] { return station.line.Changes.back().Outputs == 0; }));
}

TEST_F(NetServerTest, WordModeIgnoresAbortUntilReset) {
  Send(
      "\x1b"
      "6");
  Send("CQ CQ CQ^");
  ASSERT_TRUE(WaitFor([&] { return station.keyer.Record().Mode != NetKeyingState::Idle; }));
  station.RunTicks(600);
  Send(
      "\x1b"
      "4");
  Send(
      "\x1b"
      "2 30");  // the next request shows the abort has been read
  ASSERT_TRUE(WaitFor([&] { return station.keyer.Unsent() != 0; }));
  uint16_t index = 0;
  station.Locked([&] { index = station.state.ElementIndex; });
  EXPECT_NE(index, 0) << "still sending";
  Send(
      "\x1b"
      "0");
  // Reset ends even a text sent in word mode, and its pending echo is answered like an aborted
  // one.
  EXPECT_EQ(Receive(), "break\r\n");
  ASSERT_TRUE(WaitFor([&] { return station.state.ElementIndex == 0; }));
  EXPECT_EQ(station.Edges().back().Outputs, 0);
}

TEST_F(NetServerTest, ATextThatDoesNotFitIsRefusedAndItsEchoAnsweredWithBreak) {
  ASSERT_TRUE(station.Queue(std::string(NetQueueCapacity, 'E')));
  Send("TEST^");
  // No ticks are run here, so the refusal cannot depend on the queue moving on.
  EXPECT_EQ(Receive(), "break\r\n");
  EXPECT_EQ(station.keyer.Free(), 1u) << "the first E went to the lead; nothing else was queued";
}

}  // namespace

TEST_F(NetServerTest, AnArmedReplyThenACaretTextGiveOneReplyTheCarets) {
  Send("\x1bhxyz");
  Send("e^");
  ASSERT_TRUE(WaitFor([&] { return station.keyer.Record().Mode != NetKeyingState::Idle; }));
  station.RunUntilQuiet();
  EXPECT_EQ(Receive(), "e\r\n");
  EXPECT_FALSE(AnotherReply());
  EXPECT_EQ(forwarder.Times.size(), 1u);
}

TEST_F(NetServerTest, NoReplyIsLongerThan256BytesWithItsLineEnd) {
  const std::string esc = "\x1b";
  struct Case {
    std::vector<std::string> Datagrams;
    std::string Reply;
  };
  // The limit counts everything: "h", 253 characters and the line end make 256, as do 254
  // characters of an echo and the line end. One character more is cut from the text, never from
  // the line end. The longest datagrams here are themselves 256 bytes, since one of 257 would be
  // dropped whole.
  const std::vector<Case> cases = {
      {{esc + "h" + std::string(253, 'a'), "E"}, "h" + std::string(253, 'a') + "\r\n"},
      {{esc + "h" + std::string(254, 'a'), "E"}, "h" + std::string(253, 'a') + "\r\n"},
      {{std::string(254, 'E') + "^"}, std::string(254, 'E') + "\r\n"},
      {{std::string(255, 'E') + "^"}, std::string(254, 'E') + "\r\n"},
  };
  for (const Case& c : cases) {
    for (const std::string& datagram : c.Datagrams) {
      Send(datagram);
    }
    ASSERT_TRUE(WaitFor([&] { return station.keyer.Record().Mode != NetKeyingState::Idle; }));
    station.RunUntilQuiet();
    const std::string reply = Receive();
    EXPECT_LE(reply.size(), 256u);
    EXPECT_EQ(reply, c.Reply) << reply.size();
  }
}

TEST_F(NetServerTest, AFullQueueRefusesASpeedChangeAsItRefusesAText) {
  ASSERT_TRUE(station.Queue(std::string(NetQueueCapacity, 'E')));
  ASSERT_EQ(station.keyer.Free(), 1u) << "the first E went to the lead";
  Send(
      "\x1b"
      "2 30");
  Send("TEST^");
  // The refused speed change sends no reply of its own; this answer to the text behind it shows
  // that both have been read.
  EXPECT_EQ(Receive(), "break\r\n");
  EXPECT_EQ(station.keyer.Free(), 1u) << "the speed was not queued";
  EXPECT_EQ(station.state.SpeedDivisor, 16) << "nor applied out of its place";
  Send(
      "\x1b"
      "4");
  ASSERT_TRUE(WaitFor([&] { return station.keyer.Unsent() == 0; }));
  Send(
      "\x1b"
      "2 30");
  EXPECT_TRUE(WaitFor([&] { return station.state.SpeedDivisor == 15; })) << "once there is room";
}

// The request after a dropped datagram shows the server has read it: nothing was keyed.
TEST_F(NetServerTest, ADatagramOfAnotherUsersSocketIsNeverKeyed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to make another user";
  }
  StderrCapture notices;
  int sent[2], done[2];
  ASSERT_EQ(pipe(sent), 0);
  ASSERT_EQ(pipe(done), 0);
  std::fflush(nullptr);  // the child leaves nothing of the parent's output to write again
  const pid_t child = fork();
  if (child == 0) {
    close(sent[0]);
    // The child must drop its copy of the write end, or its read below would never see the parent
    // close the pipe.
    close(done[1]);
    char result = 0;
    // Raw calls: the child of a threaded program has one thread, and the C library's setuid
    // would wait for the others.
    if (syscall(SYS_setresgid, 65534, 65534, 65534) == 0 &&
        syscall(SYS_setresuid, 65534, 65534, 65534) == 0) {
      const int fd = socket(AF_INET, SOCK_DGRAM, 0);
      result = sendto(fd, "E^", 2, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 2;
    }
    [[maybe_unused]] ssize_t written = write(sent[1], &result, 1);
    [[maybe_unused]] ssize_t got = read(done[0], &result, 1);  // the socket lives until then
    _exit(0);
  }
  // With the parent's copy closed, the read below returns 0 if the child dies early instead of
  // blocking for good.
  close(sent[1]);
  close(done[0]);
  char result = 0;
  ASSERT_EQ(read(sent[0], &result, 1), 1);
  ASSERT_EQ(result, 1) << "the other user's datagram was sent";
  // Sent after the child has reported, so it queues behind the other user's datagram, and its
  // effect shows that one has been dealt with.
  Send(
      "\x1b"
      "2 30");
  ASSERT_TRUE(WaitFor([&] { return station.state.SpeedDivisor == 15; }));
  // Not earlier: the child's socket has to exist while the server looks up its owner, or the
  // sender would count as gone rather than as another user.
  close(done[1]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(station.keyer.Unsent(), 0u);
  EXPECT_EQ(station.keyer.Record().Mode, NetKeyingState::Idle) << "nothing keyed";
  EXPECT_NE(notices.Text().find("datagrams from another user's socket are dropped"),
            std::string::npos)
      << notices.Text();
  close(sent[0]);
}

// A one-line script's socket closes right after its datagram; the server reads it later (here:
// held off by the interrupt lock behind the datagram before it). By default it is dropped, and the
// notice says why and what to do; with TORBA_NET_OPEN=1 it keys.
TEST_F(NetServerTest, ADatagramWhoseSocketClosedAtOnceIsDroppedWithWhatToDoUnlessOpen) {
  for (const char* open : {"0", "1"}) {
    StartServer(open);
    // A new capture for each pass, so the notice from the first cannot be found in the second.
    StderrCapture notices;
    uint16_t port = 0;
    station.Locked([&] {
      Send(
          "\x1b"
          "8");
      const int script = LoopbackSocket(&port);
      sendto(script, "E", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      close(script);
    });
    Send(
        "\x1b"
        "3 700");
    ASSERT_TRUE(WaitFor([&] { return station.state.ToneHz == 700; }));
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(port);
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Built from the script's own address, so the search below matches the notice for this sender
    // and no other.
    const std::string notice =
        NetGoneSenderNotice(NetAddressOf(reinterpret_cast<sockaddr*>(&from), sizeof from));
    if (open[0] == '0') {
      EXPECT_EQ(station.keyer.Record().Mode, NetKeyingState::Idle) << "dropped";
      EXPECT_NE(notices.Text().find(notice), std::string::npos) << notices.Text();
      EXPECT_NE(notice.find("TORBA_NET_OPEN=1"), std::string::npos);
    } else {
      EXPECT_NE(station.keyer.Record().Mode, NetKeyingState::Idle) << "keyed";
      EXPECT_EQ(notices.Text().find(notice), std::string::npos) << notices.Text();
      station.RunUntilQuiet();
    }
    // The station outlives the server, so the keyer is reset before the next pass.
    station.Locked([&] { station.keyer.Reset(); });
  }
}
