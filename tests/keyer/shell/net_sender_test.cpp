// SPDX-License-Identifier: GPL-3.0-or-later
// Whose socket sent a datagram, asked of the kernel: the keyer's user's socket, one that has
// closed, another user's, and a port two users share. The tests run as root; the other user is
// made in a child that gives up root for nobody.

#include "keyer/shell/net_sender.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uid_t Nobody = 65534;

NetAddress Loopback(uint16_t port) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(port);
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return NetAddressOf(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
}

// A UDP socket on loopback, on `port` (0: any free one), with SO_REUSEADDR when asked.
int BoundSocket(uint16_t port, bool reuse, uint16_t* bound) {
  const int client = socket(AF_INET, SOCK_DGRAM, 0);
  if (client < 0) {
    return -1;
  }
  const int on = 1;
  if (reuse) {
    setsockopt(client, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  NetAddress address = Loopback(port);
  if (bind(client, reinterpret_cast<sockaddr*>(&address.Storage), address.Length) != 0) {
    close(client);
    return -1;
  }
  address.Length = sizeof address.Storage;
  getsockname(client, reinterpret_cast<sockaddr*>(&address.Storage), &address.Length);
  *bound = ntohs(reinterpret_cast<sockaddr_in&>(address.Storage).sin_port);
  return client;
}

// A socket of user nobody, in a child, that lives until the object ends.
class OtherUsersSocket {
 public:
  OtherUsersSocket(uint16_t port, bool reuse) {
    int ready[2], done[2];
    if (pipe(ready) != 0 || pipe(done) != 0) {
      return;
    }
    std::fflush(nullptr);  // the child leaves nothing of the parent's output to write again
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(done[1]);
      uint16_t bound = 0;
      // Raw calls: the child of a threaded program has one thread, and the C library's setuid
      // would wait for the others.
      if (syscall(SYS_setresgid, Nobody, Nobody, Nobody) != 0 ||
          syscall(SYS_setresuid, Nobody, Nobody, Nobody) != 0 ||
          BoundSocket(port, reuse, &bound) < 0) {
        bound = 0;
      }
      [[maybe_unused]] ssize_t written = write(ready[1], &bound, sizeof bound);
      char byte;
      [[maybe_unused]] ssize_t got = read(done[0], &byte, 1);
      _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    done_ = done[1];
    if (read(ready[0], &port_, sizeof port_) != sizeof port_) {
      port_ = 0;
    }
    close(ready[0]);
  }
  ~OtherUsersSocket() {
    if (child_ > 0) {
      close(done_);
      waitpid(child_, nullptr, 0);
    }
  }
  uint16_t Port() const { return port_; }

 private:
  pid_t child_ = -1;
  int done_ = -1;
  uint16_t port_ = 0;
};

// The keyer's own socket, whose address the datagrams came to.
class KeyerSocket {
 public:
  KeyerSocket() : fd_(BoundSocket(0, false, &port_)) {}
  ~KeyerSocket() { close(fd_); }
  NetAddress Address() const { return Loopback(port_); }

 private:
  uint16_t port_ = 0;
  int fd_;
};

TEST(NetSender, TheKeyersUsersSocketIsItsUsersAndOneClosedIsGone) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to make another user";
  }
  const KeyerSocket keyer;
  const NetAddress to = keyer.Address();
  NetSenderLookup lookup;
  uint16_t port = 0;
  const int client = BoundSocket(0, false, &port);
  ASSERT_GE(client, 0);
  EXPECT_EQ(lookup.Owner(Loopback(port), to, geteuid()), NetSenderOwner::User);
  EXPECT_EQ(lookup.Owner(Loopback(port), to, geteuid()), NetSenderOwner::User) << "known";
  EXPECT_EQ(lookup.Owner(Loopback(port), to, Nobody), NetSenderOwner::Other);
  // A client connected to the keyer is found by both its ends.
  ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&to.Storage), to.Length), 0);
  EXPECT_EQ(lookup.Owner(Loopback(port), to, geteuid()), NetSenderOwner::User);
  close(client);
  EXPECT_EQ(lookup.Owner(Loopback(port), to, geteuid()), NetSenderOwner::Gone);
}

TEST(NetSender, AnotherUsersSocketAndAPortSharedWithOneAreOthers) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to make another user";
  }
  const KeyerSocket keyer;
  const NetAddress to = keyer.Address();
  NetSenderLookup lookup;
  {
    OtherUsersSocket other(0, false);
    ASSERT_NE(other.Port(), 0);
    EXPECT_EQ(lookup.Owner(Loopback(other.Port()), to, geteuid()), NetSenderOwner::Other);
  }
  // Two users on one port, each with SO_REUSEADDR, in both orders: the sender is not known.
  uint16_t port = 0;
  int mine = BoundSocket(0, true, &port);
  ASSERT_GE(mine, 0);
  EXPECT_EQ(lookup.Owner(Loopback(port), to, geteuid()), NetSenderOwner::User);
  {
    OtherUsersSocket other(port, true);
    ASSERT_EQ(other.Port(), port);
    EXPECT_EQ(lookup.Owner(Loopback(port), to, geteuid()), NetSenderOwner::Other)
        << "another user joined a socket already seen";
  }
  close(mine);
  {
    OtherUsersSocket other(port, true);
    ASSERT_EQ(other.Port(), port);
    mine = BoundSocket(port, true, &port);
    ASSERT_GE(mine, 0);
    EXPECT_EQ(lookup.Owner(Loopback(port), to, geteuid()), NetSenderOwner::Other)
        << "a socket first seen beside another user's";
    close(mine);
  }
}

}  // namespace
