// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/local_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

// Checks which paths fit a Unix socket address, that connecting to a missing path fails, and
// whether a peer runs as the same user. The peer check uses a socketpair for the matching user
// and, only as root, a forked child with another uid for the refusal.
TEST(LocalAddressTest, PathsUpToTheSocketNameLimitFit) {
  // The terminating NUL takes one byte of sun_path, so the longest path that fits has room - 1
  // characters: with Linux's 108 bytes, 107 fit and 108 do not.
  const size_t room = sizeof(sockaddr_un::sun_path);
  struct Case {
    size_t Length;
    bool Fits;
  } cases[] = {{1, true}, {room - 1, true}, {room, false}, {room + 40, false}};
  for (const Case& c : cases) {
    std::string path(c.Length, 'x');
    path[0] = '/';
    sockaddr_un address;
    EXPECT_EQ(LocalAddress(path, &address), c.Fits) << c.Length;
    if (c.Fits) {
      EXPECT_EQ(address.sun_family, AF_UNIX);
      EXPECT_STREQ(address.sun_path, path.c_str());
    }
  }
}

TEST(LocalAddressTest, ConnectToAMissingSocketFailsAtOnce) {
  EXPECT_EQ(ConnectLocal("/nonexistent/folder/socket", SocketClock::now()), -1);
}

TEST(PeerCheckTest, APeerOfThisUserPassesAndOneOfAnotherUserDoesNot) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  EXPECT_TRUE(PeerIsSameUser(pair[0]));
  close(pair[0]);
  close(pair[1]);
  EXPECT_FALSE(PeerIsSameUser(-1)) << "no peer, no pass";

  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to connect as a second user";
  }
  TempFolder folder;
  // The child connects after giving up root, so it needs search permission on this folder and,
  // below, write permission on the socket.
  ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);
  const std::string path = folder.Path() + "/peer";
  sockaddr_un address;
  ASSERT_TRUE(LocalAddress(path, &address));
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  pid_t stranger = fork();
  if (stranger == 0) {
    // The group goes first: once setuid has given up root, setgid would be refused.
    if (setgid(65534) != 0 || setuid(65534) != 0) {
      _exit(2);
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    _exit(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : 1);
  }
  int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  EXPECT_FALSE(PeerIsSameUser(peer));
  int status = 0;
  waitpid(stranger, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(peer);
  close(listener);
}

}  // namespace
