// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/net_access.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keyer/shell/net_config.h"

namespace {

NetAddress V4(const char* address, uint16_t port) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(port);
  inet_pton(AF_INET, address, &v4.sin_addr);
  return NetAddressOf(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
}

NetAddress V6(const char* address, uint16_t port) {
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  inet_pton(AF_INET6, address, &v6.sin6_addr);
  return NetAddressOf(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
}

// The kernel's tables as a little-endian machine prints them: 127.0.0.1 is 0100007F.
const char* Udp =
    "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode ref pointer drops\n"
    "  101: 0100007F:1A85 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 1 "
    "2 0 0\n"
    "  102: 0100007F:C350 00000000:0000 07 00000000:00000000 00:00000000 00000000  1001        0 1 "
    "2 0 0\n"
    "  103: 00000000:C351 00000000:0000 07 00000000:00000000 00:00000000 00000000  1002        0 1 "
    "2 0 0\n"
    "  104: 0100007F:C352 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 1 "
    "2 0 0\n"
    "  105: 00000000:C352 00000000:0000 07 00000000:00000000 00:00000000 00000000  1003        0 1 "
    "2 0 0\n";
const char* Udp6 =
    "  sl  local_address                         remote_address                        st tx_queue "
    "rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
    "  201: 0000000000000000FFFF00000100007F:C353 00000000000000000000000000000000:0000 07 "
    "00000000:00000000 00:00000000 00000000  1004        0 1 2 0 0\n"
    "  202: 00000000000000000000000001000000:C354 00000000000000000000000000000000:0000 07 "
    "00000000:00000000 00:00000000 00000000  1005        0 1 2 0 0\n";

TEST(NetAccess, TheSocketsThatCanHaveSentAreFoundInTheKernelsTables) {
  struct Case {
    NetAddress From;
    std::vector<uid_t> V4, V6;
  };
  const std::vector<Case> cases = {
      {V4("127.0.0.1", 50000), {1001}, {}},
      {V4("127.0.0.2", 50000), {}, {}},            // another address than the socket's
      {V4("127.0.0.5", 50001), {1002}, {}},        // a socket on any address
      {V4("127.0.0.1", 50002), {1000, 1003}, {}},  // two users' sockets on one port
      {V4("127.0.0.1", 50003), {}, {1004}},        // an IPv6 socket's mapped address
      {V6("::1", 50004), {}, {1005}},
      {V6("::ffff:127.0.0.1", 50000), {1001}, {}},
      {V4("127.0.0.1", 40000), {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SocketOwners(Udp, false, c.From), c.V4) << Describe(c.From);
    EXPECT_EQ(SocketOwners(Udp6, true, c.From), c.V6) << Describe(c.From);
  }
}

TEST(NetAccess, ALocalSenderIsItsSocketsOwner) {
  const int client = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(client, 0);
  NetAddress bound = V4("127.0.0.1", 0);
  ASSERT_EQ(bind(client, reinterpret_cast<sockaddr*>(&bound.Storage), bound.Length), 0);
  bound.Length = sizeof bound.Storage;
  getsockname(client, reinterpret_cast<sockaddr*>(&bound.Storage), &bound.Length);
  EXPECT_EQ(LocalSender(bound), geteuid());
  close(client);
  EXPECT_EQ(LocalSender(bound), std::nullopt) << "no socket there any more";
}

TEST(NetAccess, TheAllowSettingNamesHostsAndNetworks) {
  std::string error;
  const auto allowed = ReadNetAllow("192.168.1.0/24, 10.0.0.5 fd00::/16", &error);
  ASSERT_TRUE(allowed) << error;
  EXPECT_TRUE(IsAllowed(*allowed, V4("192.168.1.77", 1)));
  EXPECT_FALSE(IsAllowed(*allowed, V4("192.168.2.77", 1)));
  EXPECT_TRUE(IsAllowed(*allowed, V4("10.0.0.5", 1)));
  EXPECT_FALSE(IsAllowed(*allowed, V4("10.0.0.6", 1)));
  EXPECT_TRUE(IsAllowed(*allowed, V6("fd00:1::2", 1)));
  EXPECT_TRUE(IsAllowed(*allowed, V6("::ffff:10.0.0.5", 1)));
  EXPECT_FALSE(IsAllowed(*allowed, V6("fe80::1", 1)));
  for (const char* bad : {"10.0.0.300", "10.0.0.0/33", "10.0.0.0/", "host.example", "::/129"}) {
    EXPECT_FALSE(ReadNetAllow(bad, &error)) << bad;
  }
}

TEST(NetConfig, TheSettingChoosesAddressAndPort) {
  struct Case {
    const char* Net;
    const char* Listen;  // empty: refused; "off": off
  };
  const std::vector<Case> cases = {
      {nullptr, "127.0.0.1:6789"},
      {"", "127.0.0.1:6789"},
      {"6790", "127.0.0.1:6790"},
      {"0.0.0.0:6789", "0.0.0.0:6789"},
      {"[::1]:6789", "[::1]:6789"},
      {"off", "off"},
      {"::1:6789", ""},
      {"70000", ""},
      {"localhost:6789", ""},
      {"6789x", ""},
      {"127.0.0.1:", ""},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<NetConfig> config = ReadNetConfig(c.Net, nullptr, &error);
    const std::string shown = c.Net ? c.Net : "(unset)";
    if (std::string(c.Listen).empty()) {
      EXPECT_FALSE(config) << shown;
      EXPECT_FALSE(error.empty()) << shown;
    } else if (std::string(c.Listen) == "off") {
      ASSERT_TRUE(config) << shown;
      EXPECT_FALSE(config->On);
    } else {
      ASSERT_TRUE(config) << shown << ": " << error;
      EXPECT_EQ(Describe(config->Listen), c.Listen) << shown;
    }
  }
}

}  // namespace

namespace {

TEST(NetConfig, EachPortsKeyerMayHaveASettingOfItsOwn) {
  setenv("TORBA_NET", "6800", 1);
  setenv("TORBA_NET_COM2", "6801", 1);
  std::string error;
  const std::optional<NetConfig> com1 = NetConfigFromEnvironment(1, &error);
  const std::optional<NetConfig> com2 = NetConfigFromEnvironment(2, &error);
  unsetenv("TORBA_NET");
  unsetenv("TORBA_NET_COM2");
  ASSERT_TRUE(com1 && com2) << error;
  EXPECT_EQ(Describe(com1->Listen), "127.0.0.1:6800");
  EXPECT_EQ(Describe(com2->Listen), "127.0.0.1:6801");
}

}  // namespace
