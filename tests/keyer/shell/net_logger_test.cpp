// SPDX-License-Identifier: GPL-3.0-or-later
// A real logger keys torba over the network: tlf, with a scratch configuration whose network
// keyer is torba, run in a terminal; its CQ message and a speed change are read back from the
// virtual line. And a plain client of the real keyer: the echo, and a port already in use.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/line/line_client.h"
#include "protocol/keyer_protocol.h"
#include "tests/support/status_reports.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tmux_terminal.h"
#include "tests/support/udp_relay.h"
#include "torba_process.h"

namespace {

const std::string& LastLine = StatusReportLastLine;

// Decodes the marks and spaces of one transmission (PTT on to PTT off) into text: a mark of
// less than two dots is a dot, a space of more than two dots ends a character and one of more
// than five dots a word. The dot is the shortest mark inside the text.
std::string Decode(const std::vector<LineChange>& changes, uint64_t* dotTicks) {
  static const std::map<std::string, char> patterns = {
      {".-", 'A'},    {"-...", 'B'},  {"-.-.", 'C'},  {"-..", 'D'},   {".", 'E'},
      {"..-.", 'F'},  {"--.", 'G'},   {"....", 'H'},  {"..", 'I'},    {".---", 'J'},
      {"-.-", 'K'},   {".-..", 'L'},  {"--", 'M'},    {"-.", 'N'},    {"---", 'O'},
      {".--.", 'P'},  {"--.-", 'Q'},  {".-.", 'R'},   {"...", 'S'},   {"-", 'T'},
      {"..-", 'U'},   {"...-", 'V'},  {".--", 'W'},   {"-..-", 'X'},  {"-.--", 'Y'},
      {"--..", 'Z'},  {"-----", '0'}, {".----", '1'}, {"..---", '2'}, {"...--", '3'},
      {"....-", '4'}, {".....", '5'}, {"-....", '6'}, {"--...", '7'}, {"---..", '8'},
      {"----.", '9'}};
  struct Run {
    bool Mark;
    uint64_t Ticks;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i + 1 < changes.size(); ++i) {
    const bool keyed = (changes[i].Outputs & LineDtr) != 0;
    runs.push_back({keyed, changes[i + 1].At.Tick - changes[i].At.Tick});
  }
  uint64_t dot = UINT64_MAX;
  for (size_t i = 1; i < runs.size(); ++i) {  // the first mark is cut by the unit phase
    if (runs[i].Mark && runs[i].Ticks < dot) {
      dot = runs[i].Ticks;
    }
  }
  *dotTicks = dot;
  std::string text, character;
  auto flush = [&] {
    if (!character.empty()) {
      const auto found = patterns.find(character);
      text += found == patterns.end() ? '#' : found->second;
      character.clear();
    }
  };
  bool started = false;
  for (const Run& run : runs) {
    if (run.Mark) {
      character += run.Ticks < 2 * dot ? '.' : '-';
      started = true;
    } else if (started && run.Ticks > 2 * dot) {
      flush();
      if (run.Ticks > 5 * dot) {
        text += ' ';
      }
    }
  }
  flush();
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

class NetKeyerProcess : public ::testing::Test {
 protected:
  // The keyer, with its limit of open files at `files` when that is not 0.
  void StartKeyer(rlim_t files = 0) {
    port = FreeUdpPort();
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    if (files != 0) {
      const rlimit lowered{files, saved.rlim_max};
      setrlimit(RLIMIT_NOFILE, &lowered);
    }
    torba = std::make_unique<TorbaProcess>(
        folder.Path(), std::vector<std::string>{"1"},
        std::map<std::string, std::string>{{"TORBA_FOREGROUND", "1"},
                                           {"TORBA_NET", std::to_string(port)}});
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(torba->WaitForOutput(LastLine, Bound)) << torba->Err();
    std::string error;
    line = LineClient::Attach(1, &error);
    ASSERT_TRUE(line) << error;
    ASSERT_TRUE(line->Next(Bound)) << "the state on attaching";
  }
  void TearDown() override {
    if (torba) {
      torba->Signal(SIGTERM);
      EXPECT_EQ(torba->Wait(Bound), 0);
    }
  }

  // The changes of the next transmission, from PTT on to PTT off.
  std::vector<LineChange> Transmission() {
    std::vector<LineChange> changes;
    while (std::optional<LineChange> change = line->Next(Bound)) {
      if (changes.empty() && change->Outputs == 0) {
        continue;
      }
      changes.push_back(*change);
      if (change->Outputs == 0) {
        break;
      }
    }
    return changes;
  }

  VectorFolder folder;
  int port = 0;
  std::unique_ptr<TorbaProcess> torba;
  std::unique_ptr<LineClient> line;
};

TEST_F(NetKeyerProcess, TlfKeysItsCqMessageAndASpeedChange) {
  if (CommandOutput("command -v tlf").empty()) {
    GTEST_SKIP() << "tlf is not installed (scripts/deps installs it from Debian's packages)";
  }
  StartKeyer();
  TempFolder home("torba-tlf");
  std::ofstream(home.Path() + "/logcfg.dat")
      << "RULES=torbatest\nCALL=DL1ABC\nNETKEYER\nNETKEYERHOST=127.0.0.1\nNETKEYERPORT=" << port
      << "\nCWSPEED=24\n";
  mkdir((home.Path() + "/rules").c_str(), 0700);
  std::ofstream(home.Path() + "/rules/torbatest")
      << "CONTEST=torbatest\nLOGFILE=torbatest.log\nCONTEST_MODE\nF1=CQ DE % TEST\n";

  TmuxTerminal terminal;
  terminal.Start("cd " + ShellQuote(home.Path()) + " && HOME=" + ShellQuote(home.Path()) +
                 " exec tlf -n");
  ASSERT_TRUE(terminal.WaitFor("Press any key") || terminal.WaitFor("S=24")) << terminal.Screen();
  if (terminal.Screen().find("Press any key") != std::string::npos) {
    terminal.KeysThen("Escape", "S=24");  // a key that types nothing into a field
  }
  // It starts in CQ mode, where F1 is the CQ message; the call field stays empty.
  terminal.Keys("F1");
  uint64_t dot24 = 0;
  EXPECT_EQ(Decode(Transmission(), &dot24), "CQ DE DL1ABC TEST");
  EXPECT_EQ(dot24, 5u * 19 - 1) << "24 wpm: 19 ticks a unit";

  terminal.KeysThen("PPage", "S=26");
  terminal.Keys("F1");
  uint64_t dot26 = 0;
  EXPECT_EQ(Decode(Transmission(), &dot26), "CQ DE DL1ABC TEST");
  EXPECT_EQ(dot26, 5u * 18 - 1) << "26 wpm: 18 ticks a unit";
}

TEST_F(NetKeyerProcess, AClientGetsItsEchoAndAPortInUseLeavesTheSecondKeyerWithoutIt) {
  StartKeyer();
  const int client = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string text = "E^\r\n";
  sendto(client, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  EXPECT_EQ(Transmission().size(), 4u) << "PTT, key down, key up, PTT off";
  pollfd fd{client, POLLIN, 0};
  ASSERT_EQ(poll(&fd, 1, static_cast<int>(Bound.count() * 1000)), 1);
  char reply[64];
  const ssize_t size = recv(client, reply, sizeof reply, 0);
  EXPECT_EQ(std::string(reply, static_cast<size_t>(std::max<ssize_t>(size, 0))), "E\r\n");
  close(client);

  TempFolder otherVectors("torba-vectors");  // a keyer of its own, not a second start
  TorbaProcess second(otherVectors.Path(), {"1"},
                      {{"TORBA_FOREGROUND", "1"}, {"TORBA_NET", std::to_string(port)}});
  ASSERT_TRUE(second.WaitForOutput(LastLine, Bound)) << second.Err();
  second.Signal(SIGTERM);
  EXPECT_EQ(second.Wait(Bound), 0);
  EXPECT_NE(second.Err().find("network keying on 127.0.0.1:" + std::to_string(port) +
                              ": Address already in use; the keyer runs without it"),
            std::string::npos)
      << second.Err();
}

}  // namespace

namespace {

// With 32 descriptors, line clients as many as come: the line leaves room for the presence test
// on the command vector and for the network front.
TEST_F(NetKeyerProcess, LineClientsLeaveTheVectorAndTheNetworkTheirDescriptors) {
  StartKeyer(32);
  std::vector<std::unique_ptr<LineClient>> clients;
  int refused = 0;
  for (int attempt = 0; attempt < 40; ++attempt) {
    std::string error;
    std::unique_ptr<LineClient> client = LineClient::Attach(1, &error);
    if (client) {
      clients.push_back(std::move(client));
    } else {
      EXPECT_TRUE(error.starts_with("the line has ")) << error;
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(clients.size(), 4u);
  EXPECT_EQ(FindKeyer(0x60), KeyerPresence::Loaded) << "the presence test";

  const int client = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(client, "E^", 2, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  pollfd fd{client, POLLIN, 0};
  ASSERT_EQ(poll(&fd, 1, static_cast<int>(Bound.count() * 1000)), 1) << torba->Err();
  char reply[64];
  const ssize_t size = recv(client, reply, sizeof reply, 0);
  EXPECT_EQ(std::string(reply, static_cast<size_t>(std::max<ssize_t>(size, 0))), "E\r\n");
  close(client);
}

}  // namespace
