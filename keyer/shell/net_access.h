// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Who may key the keyer over the network: the keyer's own user on this machine (whose socket sent
// a datagram, net_sender.h), and the hosts an allow setting names when the keyer listens on an
// address other than loopback.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A sender or listening address: IPv4, or IPv6 (an IPv4-mapped one counts as IPv4).
struct NetAddress {
  sockaddr_storage Storage{};
  socklen_t Length = 0;
};

NetAddress NetAddressOf(const sockaddr* address, socklen_t length);
bool IsLoopback(const NetAddress& address);
std::string Describe(const NetAddress& address);  // "127.0.0.1:6789", "[::1]:6789"

// An address's family, bytes and port (host order), an IPv4-mapped IPv6 address as IPv4.
struct NetAddressParts {
  int Family = AF_UNSPEC;
  uint8_t Address[16] = {};
  uint16_t Port = 0;
};
NetAddressParts PartsOf(const NetAddress& address);

// Whether a socket bound to `local` can have sent from `from`: bound to its port, and to its
// address or to any address (for an IPv4 sender, an IPv6 socket's mapped or any address too).
bool CanHaveSent(const NetAddress& local, const NetAddress& from);

// One entry of the allow setting: an address and the leading bits that must match.
struct NetAllowed {
  NetAddress Address;
  int PrefixBits = 0;
};

// TORBA_NET_ALLOW: addresses or networks separated by commas or blanks, IPv4 ("192.168.1.20",
// "192.168.1.0/24") or IPv6 ("fd00::5", "fd00::/64"). Empty with the reason on a bad entry.
std::optional<std::vector<NetAllowed>> ReadNetAllow(std::string_view setting, std::string* error);
bool IsAllowed(const std::vector<NetAllowed>& allowed, const NetAddress& from);

// An address of one of this machine's own interfaces (or loopback).
bool IsOwnAddress(const NetAddress& address);
