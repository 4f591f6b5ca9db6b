// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/remote/link_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Turns endpoint text into UDP sockets and socket addresses back into text. Both ways of opening a
// socket run through one helper, which splits the text, resolves it and tries the resolved
// addresses in order until one binds or connects. Failure comes back as -1 with a message, and a
// descriptor that is returned belongs to the caller. The splitter keeps the port as text for the
// resolver, and on a false return it may already have changed the host but not the port.
bool SplitHostPort(const std::string& text, std::string* host, std::string* port) {
  std::string rest;
  if (!text.empty() && text[0] == '[') {
    // For "[::1]:5000" the bracket closes at index 4 and the colon must be at 5, so the host is
    // "::1" and the rest starts at 6.
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return false;
    }
    *host = text.substr(1, close - 1);
    rest = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    if (text.find(':') != colon) {
      return false;  // an IPv6 address needs its brackets
    }
    *host = text.substr(0, colon);
    rest = text.substr(colon + 1);
  } else {
    host->clear();
    rest = text;
  }
  // At most five digits reach std::stoi, so the largest value is 99999 and the conversion cannot
  // throw. The range check below then refuses 0 and anything over 65535.
  if (rest.empty() || rest.size() > 5 ||
      rest.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const int number = std::stoi(rest);
  if (number < 1 || number > 65535) {
    return false;
  }
  *port = rest;
  return true;
}

namespace {

int OpenSocket(const std::string& text, bool listen, std::string* bound, std::string* error) {
  std::string host, port;
  if (!SplitHostPort(text, &host, &port) || (!listen && host.empty())) {
    *error = "\"" + text + "\" is not " + (listen ? "[HOST:]PORT" : "HOST:PORT");
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = listen ? AI_PASSIVE : 0;
  if (listen && host.empty()) {
    hints.ai_family = AF_INET6;  // dual stack: IPv4 arrives as mapped addresses
  }
  addrinfo* found = nullptr;
  if (int status = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
      status != 0) {
    *error = "cannot find " + text + ": " + gai_strerror(status);
    return -1;
  }
  int fd = -1;
  int lastErrno = 0;
  // The fd < 0 test ends the walk at the first address that works. If none does, the message gives
  // the error of the last one tried.
  for (addrinfo* entry = found; entry && fd < 0; entry = entry->ai_next) {
    fd = socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                entry->ai_protocol);
    if (fd < 0) {
      lastErrno = errno;
      continue;
    }
    // IPV6_V6ONLY has to be cleared before bind, because the choice cannot be changed on a bound
    // socket.
    if (listen && entry->ai_family == AF_INET6) {
      const int no = 0;
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    }
    // Connecting a UDP socket exchanges no packets. It fixes the peer, so success does not show
    // that anyone is there.
    const int result = listen ? bind(fd, entry->ai_addr, entry->ai_addrlen)
                              : connect(fd, entry->ai_addr, entry->ai_addrlen);
    if (result != 0) {
      // errno is saved first because close may overwrite it.
      lastErrno = errno;
      close(fd);
      fd = -1;
      continue;
    }
    if (bound) {
      *bound = LinkAddressText(entry->ai_addr, entry->ai_addrlen);
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    *error = std::string("cannot ") + (listen ? "listen on " : "reach ") + text + ": " +
             std::strerror(lastErrno);
  }
  return fd;
}

}  // namespace

int OpenLinkSocketTo(const std::string& target, std::string* error) {
  return OpenSocket(target, false, nullptr, error);
}

int OpenLinkSocketAt(const std::string& listen, std::string* bound, std::string* error) {
  return OpenSocket(listen, true, bound, error);
}

std::string LinkAddressText(const void* address, unsigned length) {
  char host[INET6_ADDRSTRLEN] = "?";
  const auto* generic = static_cast<const sockaddr*>(address);
  if (generic->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    const auto* in = static_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (generic->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    const auto* in6 = static_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], host, sizeof host);
      return std::string(host) + ":" + std::to_string(ntohs(in6->sin6_port));
    }
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  return "?";
}
