// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the keyer serves the keying protocol: TORBA_NET (or TORBA_NET_COM1 / TORBA_NET_COM2 for
// one port's keyer) as "off", "PORT" or "ADDRESS:PORT" (IPv6 in brackets), by default
// 127.0.0.1:6789; TORBA_NET_ALLOW names the other hosts heard when ADDRESS is not loopback.

#include <optional>
#include <string>
#include <vector>

#include "keyer/shell/net_access.h"

constexpr int NetDefaultPort = 6789;

struct NetConfig {
  bool On = true;
  NetAddress Listen;
  std::vector<NetAllowed> Allow;
  // TORBA_NET_OPEN=1: every datagram from this machine keys, whatever user's socket sent it (the
  // keying daemon's rule); by default only the keyer's own user's.
  bool OpenToLocalUsers = false;
};

// Reads the settings (null when unset). Empty with the reason when one cannot be read.
std::optional<NetConfig> ReadNetConfig(const char* net, const char* allow, std::string* error,
                                       const char* open = nullptr);

// The settings of the keyer on COM `com` from the environment.
std::optional<NetConfig> NetConfigFromEnvironment(int com, std::string* error);
