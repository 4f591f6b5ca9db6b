// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/net_access.h"

#include <arpa/inet.h>
#include <ifaddrs.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The address's bytes and port, an IPv4-mapped IPv6 address as IPv4 (4 bytes).
struct Bytes {
  int Family = AF_UNSPEC;
  uint8_t Address[16] = {};
  uint16_t Port = 0;  // host order
};

Bytes BytesOf(const NetAddress& address) {
  Bytes bytes;
  if (address.Storage.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address.Storage);
    bytes.Family = AF_INET;
    std::memcpy(bytes.Address, &v4.sin_addr, 4);
    bytes.Port = ntohs(v4.sin_port);
  } else if (address.Storage.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address.Storage);
    bytes.Port = ntohs(v6.sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
      bytes.Family = AF_INET;
      std::memcpy(bytes.Address, v6.sin6_addr.s6_addr + 12, 4);
    } else {
      bytes.Family = AF_INET6;
      std::memcpy(bytes.Address, v6.sin6_addr.s6_addr, 16);
    }
  }
  return bytes;
}

// A table's address: the raw 32-bit words of the address, each printed as 8 hex digits.
bool ReadTableAddress(std::string_view hex, int words, uint8_t* address) {
  if (hex.size() != static_cast<size_t>(8 * words)) {
    return false;
  }
  for (int word = 0; word < words; ++word) {
    uint32_t value = 0;
    for (int digit = 0; digit < 8; ++digit) {
      const char c = hex[static_cast<size_t>(8 * word + digit)];
      int nibble = c >= '0' && c <= '9' ? c - '0' : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1);
      if (nibble < 0) {
        return false;
      }
      value = (value << 4) | static_cast<uint32_t>(nibble);
    }
    std::memcpy(address + 4 * word, &value, 4);
  }
  return true;
}

bool AllZero(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    if (bytes[i] != 0) {
      return false;
    }
  }
  return true;
}

constexpr uint8_t MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

bool PrefixMatches(const uint8_t* a, const uint8_t* b, int bits) {
  for (int bit = 0; bit < bits; ++bit) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
    if ((a[bit / 8] & mask) != (b[bit / 8] & mask)) {
      return false;
    }
  }
  return true;
}

std::string ReadFile(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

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
  if (length > 0 && static_cast<size_t>(length) <= sizeof result.Storage) {
    std::memcpy(&result.Storage, address, length);
    result.Length = length;
  }
  return result;
}

bool IsLoopback(const NetAddress& address) {
  const Bytes bytes = BytesOf(address);
  if (bytes.Family == AF_INET) {
    return bytes.Address[0] == 127;
  }
  static constexpr uint8_t Loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return bytes.Family == AF_INET6 && std::memcmp(bytes.Address, Loopback6, 16) == 0;
}

std::string Describe(const NetAddress& address) {
  const Bytes bytes = BytesOf(address);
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

std::vector<uid_t> SocketOwners(std::string_view table, bool v6Table, const NetAddress& from) {
  const Bytes sender = BytesOf(from);
  std::vector<uid_t> owners;
  if (sender.Family == AF_UNSPEC || (sender.Family == AF_INET6 && !v6Table)) {
    return owners;
  }
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    long long uid = -1;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid) ||
        uid < 0) {
      continue;
    }
    const size_t colon = local.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    const unsigned long port = std::strtoul(local.c_str() + colon + 1, nullptr, 16);
    uint8_t address[16] = {};
    const int words = v6Table ? 4 : 1;
    if (port != sender.Port ||
        !ReadTableAddress(std::string_view(local).substr(0, colon), words, address)) {
      continue;
    }
    bool matches = AllZero(address, 4 * words);
    if (!v6Table) {
      matches = matches || std::memcmp(address, sender.Address, 4) == 0;
    } else if (sender.Family == AF_INET) {
      matches = matches || (std::memcmp(address, MappedPrefix, 12) == 0 &&
                            std::memcmp(address + 12, sender.Address, 4) == 0);
    } else {
      matches = matches || std::memcmp(address, sender.Address, 16) == 0;
    }
    if (matches) {
      owners.push_back(static_cast<uid_t>(uid));
    }
  }
  return owners;
}

std::optional<uid_t> LocalSender(const NetAddress& from) {
  std::vector<uid_t> owners = SocketOwners(ReadFile("/proc/net/udp"), false, from);
  const std::vector<uid_t> owners6 = SocketOwners(ReadFile("/proc/net/udp6"), true, from);
  owners.insert(owners.end(), owners6.begin(), owners6.end());
  if (owners.empty()) {
    return std::nullopt;
  }
  for (const uid_t owner : owners) {
    if (owner != owners.front()) {
      return std::nullopt;
    }
  }
  return owners.front();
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
    const std::optional<NetAddress> address = ParseAddress(entry.substr(0, slash));
    if (!address) {
      *error = "not an address: " + entry;
      return std::nullopt;
    }
    const int width = BytesOf(*address).Family == AF_INET ? 32 : 128;
    int bits = width;
    if (slash != std::string::npos) {
      const std::string prefix = entry.substr(slash + 1);
      char* end = nullptr;
      const long value = std::strtol(prefix.c_str(), &end, 10);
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
  const Bytes sender = BytesOf(from);
  for (const NetAllowed& entry : allowed) {
    const Bytes network = BytesOf(entry.Address);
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
  const Bytes wanted = BytesOf(address);
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) {
    return false;
  }
  bool own = false;
  for (ifaddrs* entry = interfaces; entry != nullptr && !own; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr ||
        (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6)) {
      continue;
    }
    const socklen_t length =
        entry->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    const Bytes mine = BytesOf(NetAddressOf(entry->ifa_addr, length));
    own = mine.Family == wanted.Family &&
          std::memcmp(mine.Address, wanted.Address, mine.Family == AF_INET ? 4 : 16) == 0;
  }
  freeifaddrs(interfaces);
  return own;
}
