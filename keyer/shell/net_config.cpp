// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/net_config.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "keyer/shell/net_request.h"

namespace {

// Turns the environment's network settings into a NetConfig, or into a reason why it cannot.
// NetConfigFromEnvironment picks the strings and ReadNetConfig checks them in turn: the open flag,
// then the listening address and port, then the allow list. The first bad one ends the reading
// with its message in error. Hosts are numeric addresses only, since inet_pton looks up no names.
std::optional<NetAddress> Listen(const std::string& host, int port) {
  NetAddress address;
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&address.Storage, &v4, sizeof v4);
    address.Length = sizeof v4;
    return address;
  }
  if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&address.Storage, &v6, sizeof v6);
    address.Length = sizeof v6;
    return address;
  }
  return std::nullopt;
}

}  // namespace

std::optional<NetConfig> ReadNetConfig(const char* net, const char* allow, std::string* error,
                                       const char* open) {
  NetConfig config;
  const std::string openSetting = open != nullptr ? open : "0";
  // Checked before "off", so a bad value is an error even when the network is turned off.
  if (openSetting != "0" && openSetting != "1") {
    *error = "TORBA_NET_OPEN: not 0 or 1: " + openSetting;
    return std::nullopt;
  }
  config.OpenToLocalUsers = openSetting == "1";
  std::string setting = net != nullptr ? net : "";
  if (setting == "off") {
    config.On = false;
    return config;
  }
  std::string host = "127.0.0.1";
  std::string port = std::to_string(NetDefaultPort);
  if (!setting.empty()) {
    // The last colon splits off the port, so [::1]:7000 gives host [::1] and port 7000, while a
    // bare 7000 keeps the default host.
    const size_t colon = setting.rfind(':');
    if (colon == std::string::npos) {
      port = setting;
    } else {
      host = setting.substr(0, colon);
      port = setting.substr(colon + 1);
      if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
      } else if (host.find(':') != std::string::npos) {
        host.clear();  // an IPv6 address needs its brackets
      }
    }
  }
  const std::optional<int> number = ReadNetNumber(port);
  // ReadNetNumber also takes blanks and a sign, so the digit search is what refuses "+6789".
  if (!number || *number < 1 || *number > 65535 ||
      port.find_first_not_of("0123456789") != std::string::npos) {
    *error = "TORBA_NET: not a port: " + setting;
    return std::nullopt;
  }
  const std::optional<NetAddress> listen = Listen(host, *number);
  if (!listen) {
    *error = "TORBA_NET: not an address: " + setting;
    return std::nullopt;
  }
  config.Listen = *listen;
  if (allow != nullptr) {
    std::optional<std::vector<NetAllowed>> allowed = ReadNetAllow(allow, error);
    // ReadNetAllow has already put its reason in error; the setting's name goes in front.
    if (!allowed) {
      *error = "TORBA_NET_ALLOW: " + *error;
      return std::nullopt;
    }
    config.Allow = std::move(*allowed);
  }
  return config;
}

std::optional<NetConfig> NetConfigFromEnvironment(int com, std::string* error) {
  const std::string perPort = "TORBA_NET_COM" + std::to_string(com);
  const char* net = std::getenv(perPort.c_str());
  // A variable for this port replaces TORBA_NET even when it is set but empty, which then selects
  // the default address and port.
  if (net == nullptr) {
    net = std::getenv("TORBA_NET");
  }
  return ReadNetConfig(net, std::getenv("TORBA_NET_ALLOW"), error, std::getenv("TORBA_NET_OPEN"));
}
