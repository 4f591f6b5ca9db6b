// The other end of the virtual line when the keyer ends without closing it in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/wait.h"
#include "torba_process.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(LineEnd, TorbaLineSaysTheLinesAreDownWhenTheKeyerIsKilled) {
  VectorFolder folder;
  TorbaProcess install(folder.Path(), {"1"});
  ASSERT_EQ(install.Wait(Bound), 0) << install.Err();
  const pid_t keyer = VectorOwner(folder.Path(), 0x60);
  ASSERT_GT(keyer, 0);

  const std::string out = folder.Path() + "/torba-line.out";
  pid_t line = fork();
  if (line == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    if (!freopen(out.c_str(), "w", stdout)) {
      _exit(126);
    }
    execl(TORBA_LINE_PROGRAM, "torba-line", "1", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(line, 0);
  EXPECT_TRUE(WaitUntil([&] { return ReadAll(out).find("line ") != std::string::npos; }));
  kill(keyer, SIGKILL);
  int status = -1;
  EXPECT_TRUE(WaitUntil([&] { return waitpid(line, &status, WNOHANG) == line; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string said = ReadAll(out);
  EXPECT_TRUE(said.ends_with("\nend DTR=0 RTS=0 (the keyer closed the line)\n")) << said;
  if (!WIFEXITED(status)) {
    kill(line, SIGKILL);
    waitpid(line, nullptr, 0);
  }
}

}  // namespace
