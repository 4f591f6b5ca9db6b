// SPDX-License-Identifier: GPL-3.0-or-later
// torba keying a torba-rig far away, both as people run them, through a relay of the test's own
// on loopback that delays, jitters, loses and duplicates; the two traces are compared.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "keyer_calls.h"
#include "platform/line/line_client.h"
#include "protocol/keyer_protocol.h"
#include "tests/support/status_reports.h"
#include "tests/support/udp_relay.h"
#include "torba_process.h"

namespace {

constexpr int64_t Ms = 1'000'000;

// Every change of DTR and RTS in a trace: its outputs and time in microseconds.
struct TracedChange {
  int Outputs;
  int64_t Us;
};
std::vector<TracedChange> ChangesOf(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  const std::string vcd = text.str();
  std::vector<TracedChange> changes;
  if (vcd.find("$enddefinitions") == std::string::npos) {
    return changes;
  }
  std::istringstream lines(vcd.substr(vcd.find("$enddefinitions")));
  int64_t time = 0;
  int outputs = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 1 && line[0] == '#') {
      time = std::stoll(line.substr(1));
    } else if (line == "1!" || line == "0!" || line == "1\"" || line == "0\"") {
      const int bit = line[1] == '!' ? 1 : 2;
      const int now = line[0] == '1' ? (outputs | bit) : (outputs & ~bit);
      if (now != outputs) {
        outputs = now;
        if (!changes.empty() && changes.back().Us == time) {
          changes.back().Outputs = outputs;  // one change of both lines
        } else {
          changes.push_back({outputs, time});
        }
      }
    }
  }
  return changes;
}

// The changes as (outputs, ticks since the one before).
std::string Runs(const std::vector<TracedChange>& changes) {
  std::string text;
  for (size_t i = 0; i < changes.size(); ++i) {
    const int64_t us = i ? changes[i].Us - changes[i - 1].Us : 0;
    text += "(" + std::to_string(changes[i].Outputs) + "," +
            std::to_string((us * 19200 + 5'000'000) / 10'000'000) + ") ";
  }
  return text;
}

class RemoteStation : public ::testing::Test {
 protected:
  void SetUp() override {
    key = folder.Path() + "/remote.key";
    ChildProcess make({TORBA_RIG_PROGRAM, "--make-key", key}, EnvironmentWith({}));
    ASSERT_EQ(make.Wait(Bound), 0) << make.Err();
    rigFolder = folder.Path() + "/rig";
    mkdir(rigFolder.c_str(), 0700);
    rigPort = FreeUdpPort();
  }
  void StartRig(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {TORBA_RIG_PROGRAM, "--listen",
                                     "127.0.0.1:" + std::to_string(rigPort), "--key", key};
    argv.insert(argv.end(), extra.begin(), extra.end());
    rig = std::make_unique<ChildProcess>(
        argv, EnvironmentWith({{"TORBA_VECTORS", rigFolder},
                               {"TORBA_TRACE", folder.Path() + "/rig.vcd"},
                               {"TORBA_COM1", ""}}));
    ASSERT_TRUE(rig->WaitFor(ChildProcess::Stream::Err, "listening on", Bound)) << rig->Err();
  }
  void StartTorba(uint16_t port) {
    torba = std::make_unique<TorbaProcess>(
        folder.Path(), std::vector<std::string>{"1"},
        std::map<std::string, std::string>{{"TORBA_FOREGROUND", "1"},
                                           {"TORBA_TRACE", folder.Path() + "/operator.vcd"},
                                           {"TORBA_REMOTE1", "127.0.0.1:" + std::to_string(port)},
                                           {"TORBA_REMOTE_KEY", key},
                                           {"TORBA_REMOTE_LOCAL", "1"}});
    ASSERT_TRUE(torba->WaitForOutput(StatusReportLastLine, Bound)) << torba->Err();
  }
  // Waits until the keyer's own line has gone back to rest after a transmission.
  void WaitForPttOff(LineClient& line) {
    for (std::optional<LineChange> change; (change = line.Next(Bound)) && change->Outputs != 0;) {
    }
  }
  // Keys TTT at 20 wpm and returns once the key is down at the rig too, the operator's line
  // still attached.
  void KeyDownAtTheRig() {
    std::string error;
    operatorLine = LineClient::Attach(1, &error);
    ASSERT_TRUE(operatorLine) << error;
    ASSERT_TRUE(operatorLine->Next(Bound));
    Call(CmdPresetSpeed, 20);
    PassText("TTT");
    for (std::optional<LineChange> change;
         (change = operatorLine->Next(Bound)) && !(change->Outputs & LineDtr);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // down at the rig too
  }
  void Stop() {
    torba->Signal(SIGTERM);
    EXPECT_EQ(torba->Wait(Bound), 0);
    rig->Signal(SIGTERM);
    EXPECT_EQ(rig->Wait(Bound), 0);
  }

  VectorFolder folder;
  std::string key, rigFolder;
  uint16_t rigPort = 0;
  std::unique_ptr<ChildProcess> rig;
  std::unique_ptr<TorbaProcess> torba;
  std::unique_ptr<LineClient> operatorLine;
};

TEST_F(RemoteStation, TextsAt20And40WpmAreTickExactAtTheRigThroughJitterAndLoss) {
  ImpairmentSettings path;
  path.DelayNs = 10 * Ms;
  path.JitterNs = 40 * Ms;
  path.Loss = 0.05;
  path.Duplicate = 0.02;
  ImpairmentSettings back = path;
  back.Seed = 2;
  StartRig({"--delay", "100", "--monitor"});
  UdpRelay relay(rigPort, path, back);
  StartTorba(relay.Port());
  ASSERT_TRUE(torba->WaitFor(ChildProcess::Stream::Err, "link up", Bound)) << torba->Err();
  std::string error;
  std::unique_ptr<LineClient> line = LineClient::Attach(1, &error);
  ASSERT_TRUE(line) << error;
  ASSERT_EQ(line->Next(Bound).value_or(LineChange{{}, 0xFF}).Outputs, 0);
  for (uint16_t cpm : {100, 200}) {
    Call(CmdPresetSpeed, cpm);
    PassText("PARIS TEST");
    WaitForPttOff(*line);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the rig's delay
  Stop();
  EXPECT_NE(rig->Err().find("link up"), std::string::npos) << rig->Err();
  EXPECT_EQ(rig->Err().find("after its time"), std::string::npos) << rig->Err();
  // The rig's monitor read what it keyed, one line per transmission.
  EXPECT_NE(rig->Out().find("PARIS TEST\n"), std::string::npos) << rig->Out();

  const std::vector<TracedChange> sent = ChangesOf(folder.Path() + "/operator.vcd");
  std::vector<TracedChange> played = ChangesOf(folder.Path() + "/rig.vcd");
  ASSERT_GT(sent.size(), 40u);
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.back().Outputs, 0) << "key up and PTT off at the end";
  // Each stretch while PTT is on as long as the operator's, to well within a tick: the rig's
  // clock mapping may follow the operator's clock by a few microseconds in a gap, and an edge
  // that a command made falls between two ticks. The rest between transmissions is the rig's.
  ASSERT_EQ(played.size(), sent.size()) << Runs(played) << "\n" << Runs(sent);
  for (size_t i = 1; i < sent.size(); ++i) {
    EXPECT_EQ(played[i].Outputs, sent[i].Outputs) << i;
    if (sent[i - 1].Outputs != 0) {
      EXPECT_NEAR(played[i].Us - played[i - 1].Us, sent[i].Us - sent[i - 1].Us, 100)
          << "change " << i << "\n"
          << Runs(played) << "\n"
          << Runs(sent);
    }
  }
}

TEST_F(RemoteStation, CuttingTheLinkWhileTheKeyIsDownKeysUpAndDropsPttAtTheRig) {
  StartRig({"--delay", "100", "--silence", "300"});
  UdpRelay relay(rigPort, ImpairmentSettings{}, ImpairmentSettings{});
  StartTorba(relay.Port());
  ASSERT_TRUE(torba->WaitFor(ChildProcess::Stream::Err, "link up", Bound)) << torba->Err();
  ASSERT_NO_FATAL_FAILURE(KeyDownAtTheRig());
  relay.Cut();
  ASSERT_TRUE(rig->WaitFor(ChildProcess::Stream::Err, "link lost", Bound)) << rig->Err();
  ASSERT_TRUE(torba->WaitFor(ChildProcess::Stream::Err, "link down", Bound)) << torba->Err();
  Stop();
  const std::vector<TracedChange> played = ChangesOf(folder.Path() + "/rig.vcd");
  ASSERT_GE(played.size(), 2u);
  EXPECT_EQ(played[played.size() - 2].Outputs, 3) << "the key was down at the rig";
  EXPECT_EQ(played.back().Outputs, 0);
}

TEST_F(RemoteStation, TheRigEndsOnASignalWithTheKeyUpAndPttOff) {
  StartRig({"--delay", "50"});
  StartTorba(rigPort);
  ASSERT_TRUE(torba->WaitFor(ChildProcess::Stream::Err, "link up", Bound)) << torba->Err();
  ASSERT_NO_FATAL_FAILURE(KeyDownAtTheRig());
  rig->Signal(SIGTERM);
  EXPECT_EQ(rig->Wait(Bound), 0);
  torba->Signal(SIGTERM);
  EXPECT_EQ(torba->Wait(Bound), 0);
  const std::vector<TracedChange> played = ChangesOf(folder.Path() + "/rig.vcd");
  ASSERT_GE(played.size(), 2u);
  EXPECT_EQ(played[played.size() - 2].Outputs, 3) << "the key was down at the rig";
  EXPECT_EQ(played.back().Outputs, 0);
}

TEST_F(RemoteStation, AKeyFileOpenToOthersIsRefusedAtBothEnds) {
  chmod(key.c_str(), 0644);
  ChildProcess rigRun(
      {TORBA_RIG_PROGRAM, "--listen", "127.0.0.1:" + std::to_string(rigPort), "--key", key},
      EnvironmentWith({{"TORBA_VECTORS", rigFolder}}));
  EXPECT_EQ(rigRun.Wait(Bound), 1);
  EXPECT_NE(rigRun.Err().find("open to others"), std::string::npos) << rigRun.Err();
  // The keyer does not install rather than key its local line instead.
  TorbaProcess torbaRun(folder.Path(), {"1"},
                        {{"TORBA_FOREGROUND", "1"},
                         {"TORBA_REMOTE1", "127.0.0.1:" + std::to_string(rigPort)},
                         {"TORBA_REMOTE_KEY", key}});
  EXPECT_EQ(torbaRun.Wait(Bound), 1);
  EXPECT_TRUE(torbaRun.Out().ends_with("Unable to install TORBA\r\n\r\n")) << torbaRun.Out();
  EXPECT_NE(torbaRun.Err().find("cannot key the remote end"), std::string::npos) << torbaRun.Err();
  EXPECT_NE(torbaRun.Err().find("open to others"), std::string::npos) << torbaRun.Err();
  EXPECT_FALSE(KeyerLoaded(0x60));
}

}  // namespace
