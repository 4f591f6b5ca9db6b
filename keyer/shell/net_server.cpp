// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/net_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "keyer/shell/net_request.h"
#include "platform/notice.h"

namespace {

const std::string LineEnd = "\r\n";
const std::string BreakReply = "break\r\n";

// A reply line: clients read replies into 256-byte buffers, so a longer one is cut to fit with
// its CR LF.
std::string ReplyLine(std::string text) {
  if (text.size() > NetReplyLimit - LineEnd.size()) {
    text.resize(NetReplyLimit - LineEnd.size());
  }
  return text + LineEnd;
}

// The echo of a text ended by "^": the text before it, "*" shown as "+".
std::string Echo(std::string text) {
  for (char& c : text) {
    if (c == '*') {
      c = '+';
    }
  }
  return ReplyLine(std::move(text));
}

// Whether the items key a mark (anything but spaces, gaps and changes).
bool HasMark(const std::string& items) {
  for (const char item : items) {
    if (static_cast<uint8_t>(item) > ' ') {
      return true;
    }
  }
  return false;
}

}  // namespace

std::unique_ptr<NetServer> NetServer::Start(const NetConfig& config, NetKeyer& keyer,
                                            Machine& machine, std::string* error) {
  const int family = config.Listen.Storage.ss_family;
  const int socket = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  if (family == AF_INET6) {
    const int v6Only = 0;  // "[::]" hears IPv4 as well
    setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only);
  }
  if (bind(socket, reinterpret_cast<const sockaddr*>(&config.Listen.Storage),
           config.Listen.Length) != 0) {
    *error = std::string(std::strerror(errno));
    close(socket);
    return nullptr;
  }
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    *error = std::strerror(errno);
    close(socket);
    return nullptr;
  }
  std::unique_ptr<NetServer> server(new NetServer(config, keyer, machine, socket, wake));
  machine.ConnectOutput(*server);
  server->thread_ = std::thread([raw = server.get()] { raw->Run(); });
  return server;
}

NetServer::NetServer(const NetConfig& config, NetKeyer& keyer, Machine& machine, int socket,
                     int wake)
    : config_(config),
      keyer_(keyer),
      machine_(machine),
      io_(machine.Io()),
      socket_(socket),
      wake_(wake) {}

NetServer::~NetServer() {
  // A tick may still emit a reply: it goes nowhere rather than to a server that has gone.
  static struct : MachineOutput {
    void Deliver(uint64_t, std::chrono::nanoseconds) override {}
  } nowhere;
  machine_.ConnectOutput(nowhere);
  stopping_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
  if (thread_.joinable()) {
    thread_.join();
  }
  close(socket_);
  close(wake_);
}

int NetServer::Port() const {
  NetAddress bound;
  bound.Length = sizeof bound.Storage;
  getsockname(socket_, reinterpret_cast<sockaddr*>(&bound.Storage), &bound.Length);
  if (bound.Storage.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(bound.Storage).sin6_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in&>(bound.Storage).sin_port);
}

void NetServer::Deliver(uint64_t token, std::chrono::nanoseconds) {
  const size_t tail = tokenTail_.load(std::memory_order_relaxed);
  if (tail - tokenHead_.load(std::memory_order_acquire) == TokenRing) {
    return;  // cannot happen: the pending replies are fewer than the ring holds
  }
  tokens_[tail % TokenRing] = token;
  tokenTail_.store(tail + 1, std::memory_order_release);
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
}

void NetServer::Run() {
  pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
  while (!stopping_) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(wake_, &count, sizeof count);
      std::vector<Outgoing> out;
      Drain(out);
      Send(out);
    }
    if (fds[0].revents & POLLIN) {
      Receive();
    }
  }
}

void NetServer::Receive() {
  // One byte more than a request may have tells an oversized datagram, which is dropped whole.
  char buffer[NetDatagramLimit + 1];
  for (int datagrams = 0; datagrams < 64; ++datagrams) {
    NetAddress from;
    from.Length = sizeof from.Storage;
    const ssize_t size = recvfrom(socket_, buffer, sizeof buffer, MSG_TRUNC,
                                  reinterpret_cast<sockaddr*>(&from.Storage), &from.Length);
    if (size < 0) {
      return;
    }
    if (static_cast<size_t>(size) > NetDatagramLimit || !Permitted(from)) {
      continue;
    }
    Handle(std::string_view(buffer, static_cast<size_t>(size)), from);
  }
}

bool NetServer::Permitted(const NetAddress& from) {
  if (!IsLoopback(config_.Listen) && IsAllowed(config_.Allow, from)) {
    return true;
  }
  if (!IsLoopback(from) && (IsLoopback(config_.Listen) || !IsOwnAddress(from))) {
    return false;
  }
  const std::optional<uid_t> sender = LocalSender(from);
  if (sender && *sender == geteuid()) {
    return true;
  }
  SayOnce(saidForeign_, "network keying: datagrams from another user's socket are dropped");
  return false;
}

void NetServer::SayFull() {
  SayOnce(saidFull_, "network keying: queue full (" + std::to_string(NetQueueCapacity) +
                         " bytes, " + std::to_string(NetPendingReplyLimit) +
                         " replies): texts and speed changes are refused");
}

void NetServer::SayOnce(bool& said, const std::string& line) {
  if (!said) {
    said = true;
    Notice("%s", line.c_str());
  }
}

void NetServer::Handle(std::string_view datagram, const NetAddress& from) {
  const NetRequest request = ParseNetRequest(datagram);
  std::vector<Outgoing> out;
  io_.DisableInterrupts();
  // Replies whose ticks have passed leave before a flush can answer them with "break".
  Drain(out);
  switch (request.Kind) {
    case NetRequestKind::Text:
      QueueText(request.Text, request.Echo, from, out);
      break;
    case NetRequestKind::ArmReply:
      armed_ = Reply{from, ReplyLine("h" + request.Text)};
      break;
    case NetRequestKind::Exit:
      SayOnce(saidExit_, "network keying: ESC 5 (exit) from " + Describe(from) +
                             " ignored: the resident keyer serves other programs too");
      break;
    default:
      switch (keyer_.Apply(request)) {
        case NetQueue::Flushed:
          BreakAll(out);
          break;
        case NetQueue::Refused:
          SayFull();
          break;
        case NetQueue::Kept:
          break;
      }
      break;
  }
  io_.EnableInterrupts();
  Send(out);
}

void NetServer::QueueText(const std::string& text, bool echo, const NetAddress& from,
                          std::vector<Outgoing>& out) {
  if (echo) {
    armed_.reset();  // a text with its own "^" gives one reply, the echo
  }
  std::string items = NetTextItems(text);
  const bool afterMark = HasMark(items);
  std::vector<uint32_t> ids;
  const size_t wanted = (echo ? 1 : 0) + (armed_ ? 1 : 0);
  if (replies_.size() + wanted > NetPendingReplyLimit) {
    items.clear();  // refused below
  } else {
    if (armed_) {
      ids.push_back(keyer_.NewReplyId());
      items += NetReplyItem(ids.back(), afterMark);
    }
    if (echo) {
      ids.push_back(keyer_.NewReplyId());
      items += NetReplyItem(ids.back(), afterMark);
    }
  }
  if ((items.empty() && wanted > 0) || !keyer_.Queue(items)) {
    // Refused whole: said once until there is room again, and a wanted echo answered at once.
    SayFull();
    if (echo) {
      out.push_back({from, BreakReply});
    }
    return;
  }
  if (keyer_.Free() > NetQueueCapacity / 2) {
    saidFull_ = false;
  }
  size_t next = 0;
  if (armed_) {
    replies_[ids[next++]] = *armed_;
    armed_.reset();
  }
  if (echo) {
    replies_[ids[next]] = Reply{from, Echo(text)};
  }
}

void NetServer::Drain(std::vector<Outgoing>& out) {
  const size_t tail = tokenTail_.load(std::memory_order_acquire);
  size_t head = tokenHead_.load(std::memory_order_relaxed);
  for (; head != tail; ++head) {
    const uint64_t token = tokens_[head % TokenRing];
    if ((token & NetBreakToken) != 0) {
      const uint32_t bound = static_cast<uint32_t>(token & 0xFFFFFFFFu);
      for (auto reply = replies_.begin(); reply != replies_.end() && reply->first < bound;) {
        out.push_back({reply->second.To, BreakReply});
        reply = replies_.erase(reply);
      }
      continue;
    }
    const auto reply = replies_.find(static_cast<uint32_t>(token));
    if (reply != replies_.end()) {
      out.push_back({reply->second.To, reply->second.Text});
      replies_.erase(reply);
    }
  }
  tokenHead_.store(head, std::memory_order_release);
}

void NetServer::BreakAll(std::vector<Outgoing>& out) {
  for (const auto& [id, reply] : replies_) {
    out.push_back({reply.To, BreakReply});
  }
  replies_.clear();
  if (armed_) {
    out.push_back({armed_->To, BreakReply});
    armed_.reset();
  }
}

void NetServer::Send(const std::vector<Outgoing>& out) {
  for (const Outgoing& reply : out) {
    sendto(socket_, reply.Text.data(), reply.Text.size(), MSG_DONTWAIT,
           reinterpret_cast<const sockaddr*>(&reply.To.Storage), reply.To.Length);
  }
}
