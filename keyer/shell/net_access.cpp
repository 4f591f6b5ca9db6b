// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/net_access.h"

#include <arpa/inet.h>
#include <ifaddrs.h>

#include <cstdint>
#include <cstring>
#include <sstream>

namespace {

// Decides which network senders count, working on numeric addresses and never on host names. Text
// and socket addresses become NetAddress, and PartsOf turns those into family, bytes and port,
// folding an IPv4-mapped IPv6 address into IPv4 so that comparisons treat both spellings as one
// host. ReadNetAllow builds the list that IsAllowed searches, while CanHaveSent matches a socket's
// bound address against a sender. No state is kept between calls.
bool AllZero(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    if (bytes[i] != 0) {
      return false;
    }
  }
  return true;
}

constexpr uint8_t MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

// Compares from the high bit of the first byte down, so a /20 checks two whole bytes and the top
// four bits of the third. Zero bits match any address; the caller must have checked that the
// families agree and that bits fits the address.
bool PrefixMatches(const uint8_t* a, const uint8_t* b, int bits) {
  for (int bit = 0; bit < bits; ++bit) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
    if ((a[bit / 8] & mask) != (b[bit / 8] & mask)) {
      return false;
    }
  }
  return true;
}

// The port stays 0, as only the address matters in an allow entry.
std::optional<NetAddress> ParseAddress(const std::string& text) {
  NetAddress address;
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    std::memcpy(&address.Storage, &v4, sizeof v4);
    address.Length = sizeof v4;
    return address;
  }
  if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    std::memcpy(&address.Storage, &v6, sizeof v6);
    address.Length = sizeof v6;
    return address;
  }
  return std::nullopt;
}

}  // namespace

NetAddress NetAddressOf(const sockaddr* address, socklen_t length) {
  NetAddress result;
  // An empty or oversized length leaves the result zeroed, with family AF_UNSPEC, so PartsOf
  // reports no family for it.
  if (length > 0 && static_cast<size_t>(length) <= sizeof result.Storage) {
    std::memcpy(&result.Storage, address, length);
    result.Length = length;
  }
  return result;
}

bool IsLoopback(const NetAddress& address) {
  const NetAddressParts bytes = PartsOf(address);
  if (bytes.Family == AF_INET) {
    return bytes.Address[0] == 127;
  }
  static constexpr uint8_t Loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return bytes.Family == AF_INET6 && std::memcmp(bytes.Address, Loopback6, 16) == 0;
}

std::string Describe(const NetAddress& address) {
  const NetAddressParts bytes = PartsOf(address);
  char text[INET6_ADDRSTRLEN] = "?";
  if (bytes.Family == AF_INET) {
    inet_ntop(AF_INET, bytes.Address, text, sizeof text);
    return std::string(text) + ":" + std::to_string(bytes.Port);
  }
  if (bytes.Family == AF_INET6) {
    inet_ntop(AF_INET6, bytes.Address, text, sizeof text);
  }
  return "[" + std::string(text) + "]:" + std::to_string(bytes.Port);
}

NetAddressParts PartsOf(const NetAddress& address) {
  NetAddressParts parts;
  if (address.Storage.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address.Storage);
    parts.Family = AF_INET;
    std::memcpy(parts.Address, &v4.sin_addr, 4);
    parts.Port = ntohs(v4.sin_port);
  } else if (address.Storage.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address.Storage);
    parts.Port = ntohs(v6.sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
      parts.Family = AF_INET;
      std::memcpy(parts.Address, v6.sin6_addr.s6_addr + 12, 4);
    } else {
      parts.Family = AF_INET6;
      std::memcpy(parts.Address, v6.sin6_addr.s6_addr, 16);
    }
  }
  return parts;
}

bool CanHaveSent(const NetAddress& local, const NetAddress& from) {
  const NetAddressParts sender = PartsOf(from);
  // The raw family is read here rather than through PartsOf, which would hide that a socket bound
  // to a mapped address is an IPv6 one.
  const bool v6Socket = local.Storage.ss_family == AF_INET6;
  uint8_t address[16] = {};
  uint16_t port = 0;
  if (v6Socket) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(local.Storage);
    std::memcpy(address, v6.sin6_addr.s6_addr, 16);
    port = ntohs(v6.sin6_port);
  } else if (local.Storage.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(local.Storage);
    std::memcpy(address, &v4.sin_addr, 4);
    port = ntohs(v4.sin_port);
  } else {
    return false;
  }
  if (sender.Family == AF_UNSPEC || port != sender.Port ||
      (sender.Family == AF_INET6 && !v6Socket)) {
    return false;
  }
  if (AllZero(address, v6Socket ? 16 : 4)) {
    return true;
  }
  if (!v6Socket) {
    return std::memcmp(address, sender.Address, 4) == 0;
  }
  if (sender.Family == AF_INET) {
    return std::memcmp(address, MappedPrefix, 12) == 0 &&
           std::memcmp(address + 12, sender.Address, 4) == 0;
  }
  return std::memcmp(address, sender.Address, 16) == 0;
}

std::optional<std::vector<NetAllowed>> ReadNetAllow(std::string_view setting, std::string* error) {
  std::vector<NetAllowed> allowed;
  std::string text(setting);
  for (char& c : text) {
    if (c == ',') {
      c = ' ';
    }
  }
  std::istringstream entries(text);
  for (std::string entry; entries >> entry;) {
    const size_t slash = entry.find('/');
    // Without a slash, npos makes substr take the whole entry.
    const std::optional<NetAddress> address = ParseAddress(entry.substr(0, slash));
    if (!address) {
      *error = "not an address: " + entry;
      return std::nullopt;
    }
    const int width = PartsOf(*address).Family == AF_INET ? 32 : 128;
    int bits = width;
    if (slash != std::string::npos) {
      const std::string prefix = entry.substr(slash + 1);
      char* end = nullptr;
      const long value = std::strtol(prefix.c_str(), &end, 10);
      // The bounds also catch a number too large for long, since strtol then returns its limit.
      if (prefix.empty() || *end != '\0' || value < 0 || value > width) {
        *error = "not a network: " + entry;
        return std::nullopt;
      }
      bits = static_cast<int>(value);
    }
    allowed.push_back({*address, bits});
  }
  return allowed;
}

bool IsAllowed(const std::vector<NetAllowed>& allowed, const NetAddress& from) {
  const NetAddressParts sender = PartsOf(from);
  for (const NetAllowed& entry : allowed) {
    const NetAddressParts network = PartsOf(entry.Address);
    // The family check comes first because an IPv4 address fills only 4 of the 16 bytes.
    if (network.Family == sender.Family &&
        PrefixMatches(network.Address, sender.Address, entry.PrefixBits)) {
      return true;
    }
  }
  return false;
}

bool IsOwnAddress(const NetAddress& address) {
  if (IsLoopback(address)) {
    return true;
  }
  const NetAddressParts wanted = PartsOf(address);
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) {
    return false;
  }
  bool own = false;
  for (ifaddrs* entry = interfaces; entry != nullptr && !own; entry = entry->ifa_next) {
    // An interface can have no address or one of another family, such as a link-layer address, for
    // which the length below would be wrong.
    if (entry->ifa_addr == nullptr ||
        (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6)) {
      continue;
    }
    const socklen_t length =
        entry->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    const NetAddressParts mine = PartsOf(NetAddressOf(entry->ifa_addr, length));
    // Ports are left out, since the question is only whose address it is.
    own = mine.Family == wanted.Family &&
          std::memcmp(mine.Address, wanted.Address, mine.Family == AF_INET ? 4 : 16) == 0;
  }
  freeifaddrs(interfaces);
  return own;
}
