// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// "HOST:PORT", "[IPV6]:PORT" or ":PORT" / "PORT" (no host) split; false when malformed.
bool SplitHostPort(const std::string& text, std::string* host, std::string* port);

// A UDP socket connected to HOST:PORT (so it hears only that end), non-blocking; -1 with the
// reason.
int OpenLinkSocketTo(const std::string& target, std::string* error);
// A UDP socket bound to [HOST:]PORT (no host: every address, IPv6 and IPv4), non-blocking; -1
// with the reason. *bound says where it listens.
int OpenLinkSocketAt(const std::string& listen, std::string* bound, std::string* error);

// A socket address as text, "1.2.3.4:5" or "[::1]:5".
std::string LinkAddressText(const void* address, unsigned length);
