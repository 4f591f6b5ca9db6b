// SPDX-License-Identifier: GPL-3.0-or-later
// The handler's side: what it refuses, whom it refuses, and how it stays reachable when busy.
#include "tests/platform/dos/test_handler.h"

namespace {

TEST_F(SoftIntTest, MalformedMessagesCloseOnlyTheirConnection) {
  HandlerProcess handler = StartTestHandler(0x60);
  ASSERT_TRUE(handler.Ready());
  std::string regs(20, '\0');
  const std::string cases[] = {
      std::string("X\0\0\0\0", 5),                      // unknown frame type
      std::string("Q\xFF\xFF\xFF\xFF", 5),              // longer than any request
      std::string("Q\x16\0\0\0", 5) + "short",          // truncated
      std::string("Q\x16\0\0\0", 5) + regs + "\x11\0",  // too many blocks
      std::string("Q\x1E\0\0\0", 5) + regs + "\x01\0" + std::string("\0\0\0\0\x09\0\0\0", 8),
      std::string("Q\x16\0\0\0", 5) + regs + std::string("\0\0", 2) + "tail",  // after the frame
      std::string("R\x14\0\0\0", 5) + regs,  // a reply where a request belongs
  };
  for (const std::string& message : cases) {
    int fd = ConnectRaw(SocketOf(0x60));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, message.data(), message.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(message.size()));
    shutdown(fd, SHUT_WR);
    std::string answer;
    EXPECT_TRUE(ReadToEnd(fd, answer));
    EXPECT_EQ(answer, std::string(Signature.begin(), Signature.end()))
        << "no reply after the entry bytes";
    close(fd);
  }

  // A caller that connects and says nothing does not hold up the others.
  int silent = ConnectRaw(SocketOf(0x60));
  CallResult count = CallVector(0x60, WithAh(CountCalls));
  EXPECT_TRUE(count.Answered);
  EXPECT_EQ(count.Regs.Ax, 1);
  close(silent);
}

TEST_F(SoftIntTest, ConnectionFromAnotherUserIsRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to connect as a second user";
  }
  HandlerProcess handler = StartTestHandler(0x60);
  ASSERT_TRUE(handler.Ready());
  // Open the folder and the socket to everyone, so that only the handler's own check stands.
  ASSERT_EQ(chmod(folder_.Path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(SocketOf(0x60).c_str(), 0666), 0);
  pid_t stranger = fork();
  if (stranger == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) {
      _exit(4);
    }
    int fd = ConnectRaw(SocketOf(0x60));
    if (fd < 0) {
      _exit(3);
    }
    std::string answer;
    _exit(ReadToEnd(fd, answer) && answer.empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(stranger, &status, 0);
  chmod(folder_.Path().c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 3: could not connect, 4: no second user";
  EXPECT_TRUE(CallVector(0x60, WithAh(CountCalls)).Answered);
}

TEST_F(SoftIntTest, IdleConnectionsBeyondAnyNumberLeaveThePresenceTestAndCallsServed) {
  HandlerProcess handler = StartTestHandler(0x60);
  ASSERT_TRUE(handler.Ready());
  std::vector<int> idle = IdleConnections(SocketOf(0x60), 200);
  ASSERT_EQ(idle.size(), 200u);

  HandlerEntry bytes{};
  EXPECT_TRUE(GetVector(0x60).ReadEntry(bytes));
  EXPECT_EQ(bytes, Signature);
  CallResult count = CallVector(0x60, WithAh(CountCalls));
  EXPECT_TRUE(count.Answered);
  EXPECT_EQ(count.Regs.Ax, 1);

  // The oldest idle ones made room: each got the entry bytes, then the end.
  std::string answer;
  EXPECT_TRUE(ReadToEnd(idle.front(), answer));
  EXPECT_EQ(answer, std::string(Signature.begin(), Signature.end()));
  CloseAll(idle);
}

TEST_F(SoftIntTest, AHandlerOutOfDescriptorsKeepsAnswering) {
  HandlerProcess handler([] {
    rlimit few{24, 24};  // a handful of connections beside the process's own descriptors
    if (setrlimit(RLIMIT_NOFILE, &few) != 0) {
      return std::shared_ptr<void>();
    }
    return Hold(SetVector(0x60, Signature, TestHandler()));
  });
  ASSERT_TRUE(handler.Ready());
  std::vector<int> idle = IdleConnections(SocketOf(0x60), 100);

  for (int round = 0; round < 3; ++round) {
    HandlerEntry bytes{};
    EXPECT_TRUE(GetVector(0x60).ReadEntry(bytes)) << round;
    CallResult count = CallVector(0x60, WithAh(CountCalls));
    EXPECT_TRUE(count.Answered) << round;
    EXPECT_EQ(count.Regs.Ax, round + 1);
  }
  CloseAll(idle);
}

}  // namespace
