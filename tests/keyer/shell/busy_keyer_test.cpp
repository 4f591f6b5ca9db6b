// SPDX-License-Identifier: GPL-3.0-or-later
// A resident keyer that other programs keep busy: idle connections on its vector and its line,
// and a keyer that has stopped answering altogether.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "keyer_calls.h"
#include "platform/line/line_client.h"
#include "platform/local_socket.h"
#include "protocol/keyer_protocol.h"
#include "tests/support/wait.h"
#include "torba_process.h"

namespace {

const std::string Loaded = "TORBA already loaded, parameters:\r\n";
const std::string NoAnswer = "Software int. does not answer, TORBA not installed\r\n\r\n";

// Connections that connect and then say and read nothing.
std::vector<int> IdleConnections(const std::string& path, int count) {
  std::vector<int> idle;
  sockaddr_un address;
  if (!LocalAddress(path, &address)) {
    return idle;
  }
  for (int i = 0; i < count; ++i) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      idle.push_back(fd);
    } else {
      close(fd);
    }
  }
  return idle;
}

// True once every thread of `pid` has stopped: kill() returns before a SIGSTOP has reached them
// all, and a thread still running could answer a call meant to find the keyer silent.
bool AllThreadsStopped(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* folder = opendir(tasks.c_str());
  if (!folder) {
    return false;
  }
  bool stopped = true;
  while (dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    std::ifstream stat(tasks + "/" + entry->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name's closing parenthesis.
    size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() ||
        (line[close + 2] != 'T' && line[close + 2] != 't')) {
      stopped = false;
    }
  }
  closedir(folder);
  return stopped;
}

class BusyKeyer : public ::testing::Test {
 protected:
  void SetUp() override {
    TorbaProcess install(folder.Path(), {"1"});
    ASSERT_EQ(install.Wait(Bound), 0) << install.Err();
    resident = VectorOwner(folder.Path(), 0x60);
    ASSERT_GT(resident, 0);
  }
  void TearDown() override {
    for (int fd : idle) {
      close(fd);
    }
    if (resident > 0) {
      EXPECT_TRUE(TerminateAndWait(resident, Bound));
    }
  }

  VectorFolder folder;
  pid_t resident = -1;
  std::vector<int> idle;
};

TEST_F(BusyKeyer, IdleConnectionsLeaveItFoundAndCommanded) {
  struct Flood {
    const char* Socket;
    int Count;
  } floods[] = {{"/int60", 100}, {"/com1.line", 100}};
  for (const Flood& flood : floods) {
    SCOPED_TRACE(flood.Socket);
    std::vector<int> more = IdleConnections(folder.Path() + flood.Socket, flood.Count);
    idle.insert(idle.end(), more.begin(), more.end());

    EXPECT_TRUE(KeyerLoaded(0x60));
    TorbaProcess again(folder.Path(), {"1"});
    EXPECT_EQ(again.Wait(Bound), 1);
    EXPECT_TRUE(again.Out().starts_with(Loaded)) << again.Out();
    EXPECT_EQ(VectorOwner(folder.Path(), 0x60), resident) << "no second keyer beside it";
  }
  // A line full of clients says so to one more; once they go, a client attaches and sees the
  // keying of a command.
  std::string error;
  EXPECT_FALSE(LineClient::Attach(1, &error));
  EXPECT_NE(error.find("clients"), std::string::npos) << error;
  for (size_t i = 100; i < idle.size(); ++i) {
    close(idle[i]);
  }
  idle.resize(100);
  std::unique_ptr<LineClient> line;
  ASSERT_TRUE(WaitUntil([&] { return (line = LineClient::Attach(1, &error)) != nullptr; }))
      << error;
  ASSERT_TRUE(line->Next(Bound)) << "the state at attaching";
  PassText("E");
  std::optional<LineChange> change = line->Next(Bound);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->Outputs, LineRts);
}

TEST_F(BusyKeyer, ASecondStartThatGetsNoAnswerSaysSoAndInstallsNothing) {
  ASSERT_EQ(kill(resident, SIGSTOP), 0);
  ASSERT_TRUE(WaitUntil([&] { return AllThreadsStopped(resident); }));
  TorbaProcess again(folder.Path(), {"1"});
  std::optional<int> code = again.Wait(Bound);
  kill(resident, SIGCONT);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(again.Out(), NoAnswer);
  EXPECT_EQ(VectorOwner(folder.Path(), 0x60), resident) << "nothing was installed";
}

}  // namespace
