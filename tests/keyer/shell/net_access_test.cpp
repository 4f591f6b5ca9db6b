// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/net_access.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keyer/shell/net_config.h"

namespace {

// Takes a numeric address and a port in host byte order, and goes through a sockaddr so that
// NetAddressOf is exercised as well. Host names are not looked up, because inet_pton reads
// literals only.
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

TEST(NetAccess, TheSocketsThatCanHaveSentAreThoseOnTheSendersPortAndAddress) {
  struct Case {
    NetAddress Local, From;
    bool Can;
  };
  const std::vector<Case> cases = {
      {V4("127.0.0.1", 50000), V4("127.0.0.1", 50000), true},
      {V4("127.0.0.1", 50000), V4("127.0.0.2", 50000), false},        // another address
      {V4("127.0.0.1", 50000), V4("127.0.0.1", 50001), false},        // another port
      {V4("0.0.0.0", 50001), V4("127.0.0.5", 50001), true},           // a socket on any address
      {V6("::ffff:127.0.0.1", 50003), V4("127.0.0.1", 50003), true},  // a mapped address
      {V6("::", 50003), V4("127.0.0.1", 50003), true},
      {V6("::1", 50004), V6("::1", 50004), true},
      {V6("::1", 50004), V4("127.0.0.1", 50004), false},
      {V4("0.0.0.0", 50004), V6("::1", 50004), false},  // an IPv4 socket sends no IPv6
      {V4("127.0.0.1", 50000), V6("::ffff:127.0.0.1", 50000), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CanHaveSent(c.Local, c.From), c.Can) << Describe(c.Local) << " " << Describe(c.From);
  }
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
  // A mapped sender is matched against the IPv4 entry 10.0.0.5.
  EXPECT_TRUE(IsAllowed(*allowed, V6("::ffff:10.0.0.5", 1)));
  EXPECT_FALSE(IsAllowed(*allowed, V6("fe80::1", 1)));
  // Refused are an octet above 255, a prefix longer than the address (32 or 128 bits), an empty
  // prefix and a host name.
  for (const char* bad : {"10.0.0.300", "10.0.0.0/33", "10.0.0.0/", "host.example", "::/129"}) {
    EXPECT_FALSE(ReadNetAllow(bad, &error)) << bad;
  }
}

// A bare number replaces only the port and keeps 127.0.0.1. An IPv6 address needs brackets, since
// "::1:6789" is itself a valid address with no port. "off" is a valid setting that yields a config
// with On false, whereas a refusal yields no config at all.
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
    // The unset case is a null pointer, which must not be made into a std::string.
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
  // Both variables are removed before the first assertion, because a failing ASSERT leaves the
  // test at once and the settings would reach later tests in this process.
  unsetenv("TORBA_NET");
  unsetenv("TORBA_NET_COM2");
  ASSERT_TRUE(com1 && com2) << error;
  EXPECT_EQ(Describe(com1->Listen), "127.0.0.1:6800");
  EXPECT_EQ(Describe(com2->Listen), "127.0.0.1:6801");
}

}  // namespace

namespace {

// Left out, the setting counts as "0". Other words are not taken as "0" but refuse the whole
// config, with an error naming the variable and the value.
TEST(NetConfig, TheOpenSettingLetsEveryLocalUserKeyOnlyWhenOne) {
  std::string error;
  EXPECT_FALSE(ReadNetConfig(nullptr, nullptr, &error)->OpenToLocalUsers);
  EXPECT_FALSE(ReadNetConfig(nullptr, nullptr, &error, "0")->OpenToLocalUsers);
  EXPECT_TRUE(ReadNetConfig(nullptr, nullptr, &error, "1")->OpenToLocalUsers);
  EXPECT_FALSE(ReadNetConfig(nullptr, nullptr, &error, "yes"));
  EXPECT_EQ(error, "TORBA_NET_OPEN: not 0 or 1: yes");
}

}  // namespace
