// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whose socket on this machine sent a datagram, asked of the kernel for that one socket through
// its socket-diagnostics netlink interface. The first datagram of a socket also has every socket
// bound to its port looked at: two users can share a port (SO_REUSEADDR on both), and then the
// sender is not known. What was learnt is kept for the socket (by its cookie, which the kernel
// never gives to another socket) while it lives. A socket that has closed cannot be asked about.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "keyer/shell/net_access.h"

enum class NetSenderOwner {
  User,     // the user asked about
  Other,    // another user, or the port is shared with another user's socket
  Gone,     // no socket has that address: it closed before it was asked about
  Unknown,  // the kernel could not be asked
};

class NetSenderLookup {
 public:
  NetSenderLookup();
  ~NetSenderLookup();
  NetSenderLookup(const NetSenderLookup&) = delete;
  NetSenderLookup& operator=(const NetSenderLookup&) = delete;

  // The owner of the socket that sent from `from` to `to` (the address the datagram came to).
  NetSenderOwner Owner(const NetAddress& from, const NetAddress& to, uid_t user);
  // Why the kernel could not be asked, after Unknown.
  const std::string& Reason() const { return reason_; }

 private:
  struct Found {
    int Error = 0;  // 0, or the kernel's error (ENOENT: no such socket)
    uid_t Uid = 0;
    uint64_t Cookie = 0;
    bool Connected = false;
  };
  Found Exact(const NetAddress& from, const NetAddress& to);
  // False when the kernel could not be asked; *shared when a socket of another user than `user`
  // can have sent from `from`.
  bool PortShared(int family, const NetAddress& from, uid_t user, bool* shared);
  bool Ask(const void* request, size_t size);

  static constexpr size_t KnownSockets = 64;
  int netlink_;
  uint32_t sequence_ = 0;
  uint64_t known_[KnownSockets] = {};
  size_t nextKnown_ = 0;
  int diagnosticsAnswer_ = -1;  // whether the kernel found the keyer's own socket: 1, 0, not asked
  std::string reason_;
};
