// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/net_sender.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct DiagRequest {
  nlmsghdr Header;
  inet_diag_req_v2 Request;
};

// The address of a diagnostics message's socket, as a socket address.
NetAddress LocalOf(const inet_diag_msg& message) {
  NetAddress address;
  if (message.idiag_family == AF_INET) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = message.id.idiag_sport;
    std::memcpy(&v4.sin_addr, message.id.idiag_src, 4);
    std::memcpy(&address.Storage, &v4, sizeof v4);
    address.Length = sizeof v4;
  } else if (message.idiag_family == AF_INET6) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = message.id.idiag_sport;
    std::memcpy(&v6.sin6_addr, message.id.idiag_src, 16);
    std::memcpy(&address.Storage, &v6, sizeof v6);
    address.Length = sizeof v6;
  }
  return address;
}

uint64_t CookieOf(const inet_diag_msg& message) {
  return static_cast<uint64_t>(message.id.idiag_cookie[0]) |
         (static_cast<uint64_t>(message.id.idiag_cookie[1]) << 32);
}

void PutAddress(const NetAddressParts& parts, __be32 (&words)[4]) {
  std::memcpy(words, parts.Address, parts.Family == AF_INET ? 4 : 16);
}

}  // namespace

NetSenderLookup::NetSenderLookup()
    : netlink_(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
  if (netlink_ < 0) {
    reason_ = std::strerror(errno);
    return;
  }
  // The kernel answers at once; a bound keeps a lost answer from holding the network thread.
  const timeval bound{1, 0};
  setsockopt(netlink_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
}

NetSenderLookup::~NetSenderLookup() {
  if (netlink_ >= 0) {
    close(netlink_);
  }
}

bool NetSenderLookup::Ask(const void* request, size_t size) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(netlink_, request, size, 0, reinterpret_cast<const sockaddr*>(&kernel),
             sizeof kernel) < 0) {
    reason_ = std::strerror(errno);
    return false;
  }
  return true;
}

// The one socket the kernel would deliver a datagram to that came from `to` to `from`: the
// sender's socket, connected to `to` or not. The request names the socket's own address as its
// destination and the peer's as its source, as the interface has it.
NetSenderLookup::Found NetSenderLookup::Exact(const NetAddress& from, const NetAddress& to) {
  const NetAddressParts sender = PartsOf(from), keyer = PartsOf(to);
  DiagRequest request{};
  request.Header.nlmsg_len = sizeof request;
  request.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.Header.nlmsg_flags = NLM_F_REQUEST;
  request.Header.nlmsg_seq = ++sequence_;
  request.Request.sdiag_family = static_cast<uint8_t>(sender.Family);
  request.Request.sdiag_protocol = IPPROTO_UDP;
  request.Request.idiag_states = ~0u;
  request.Request.id.idiag_dport = htons(sender.Port);
  PutAddress(sender, request.Request.id.idiag_dst);
  if (keyer.Family == sender.Family) {
    request.Request.id.idiag_sport = htons(keyer.Port);
    PutAddress(keyer, request.Request.id.idiag_src);
  }
  request.Request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.Request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  Found found;
  if (!Ask(&request, sizeof request)) {
    found.Error = -1;
    return found;
  }
  alignas(nlmsghdr) char answer[8192];
  for (;;) {
    ssize_t size = recv(netlink_, answer, sizeof answer, 0);
    if (size < 0) {
      reason_ = std::strerror(errno);
      found.Error = -1;
      return found;
    }
    for (auto* header = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(header, size);
         header = NLMSG_NEXT(header, size)) {
      if (header->nlmsg_seq != sequence_) {
        continue;  // the rest of an answer given up on
      }
      if (header->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        found.Error = error->error < 0 ? -error->error : ENOENT;
        if (found.Error != ENOENT) {
          reason_ = std::strerror(found.Error);
        }
        return found;
      }
      if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
        const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        found.Uid = message->idiag_uid;
        found.Cookie = CookieOf(*message);
        found.Connected = message->id.idiag_dport != 0;
        return found;
      }
    }
  }
}

bool NetSenderLookup::PortShared(int family, const NetAddress& from, uid_t user, bool* shared) {
  DiagRequest request{};
  request.Header.nlmsg_len = sizeof request;
  request.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.Header.nlmsg_seq = ++sequence_;
  request.Request.sdiag_family = static_cast<uint8_t>(family);
  request.Request.sdiag_protocol = IPPROTO_UDP;
  request.Request.idiag_states = ~0u;
  request.Request.id.idiag_sport = htons(PartsOf(from).Port);  // the sockets on the sender's port
  if (!Ask(&request, sizeof request)) {
    return false;
  }
  alignas(nlmsghdr) char answer[16384];
  for (;;) {
    ssize_t size = recv(netlink_, answer, sizeof answer, 0);
    if (size < 0) {
      reason_ = std::strerror(errno);
      return false;
    }
    for (auto* header = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(header, size);
         header = NLMSG_NEXT(header, size)) {
      if (header->nlmsg_seq != sequence_) {
        continue;
      }
      if (header->nlmsg_type == NLMSG_DONE) {
        return true;
      }
      if (header->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        reason_ = std::strerror(error->error < 0 ? -error->error : EIO);
        return false;
      }
      if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
        const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        if (message->idiag_uid != user && CanHaveSent(LocalOf(*message), from)) {
          *shared = true;
        }
      }
    }
  }
}

NetSenderOwner NetSenderLookup::Owner(const NetAddress& from, const NetAddress& to, uid_t user) {
  const NetAddressParts sender = PartsOf(from);
  if (netlink_ < 0 || sender.Family == AF_UNSPEC) {
    return NetSenderOwner::Unknown;
  }
  const Found found = Exact(from, to);
  if (found.Error == ENOENT) {
    // The kernel says the same when it has no diagnostics for UDP at all: the keyer's own socket
    // tells the two apart, once.
    if (diagnosticsAnswer_ < 0) {
      diagnosticsAnswer_ = Exact(to, from).Error == 0 ? 1 : 0;
    }
    if (diagnosticsAnswer_ == 0) {
      reason_ = "the kernel has no diagnostics of UDP sockets";
      return NetSenderOwner::Unknown;
    }
    return NetSenderOwner::Gone;
  }
  if (found.Error != 0) {
    return NetSenderOwner::Unknown;
  }
  if (found.Uid != user) {
    return NetSenderOwner::Other;
  }
  // Of sockets that share an address, the kernel answers with a connected one first, and among
  // unconnected ones with the one bound last: a socket of another user that joins an unconnected
  // socket already seen is the one found. So what was learnt of an unconnected socket holds while
  // it lives; a connected one has its port looked at for every datagram.
  for (const uint64_t known : known_) {
    if (!found.Connected && known != 0 && known == found.Cookie) {
      return NetSenderOwner::User;
    }
  }
  // No other user's socket may share the port. An IPv4 sender can be an IPv6 socket as well.
  bool shared = false;
  if (!PortShared(AF_INET6, from, user, &shared) ||
      (sender.Family == AF_INET && !PortShared(AF_INET, from, user, &shared))) {
    return NetSenderOwner::Unknown;
  }
  if (shared) {
    return NetSenderOwner::Other;
  }
  if (!found.Connected) {
    known_[nextKnown_] = found.Cookie;
    nextKnown_ = (nextKnown_ + 1) % KnownSockets;
  }
  return NetSenderOwner::User;
}
