// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/net_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "keyer/shell/net_request.h"
#include "platform/notice.h"

namespace {

// Serves keying requests over UDP from a thread of its own. Start binds the socket, makes the
// server the machine's output and starts Run, which sleeps on the socket and a wake event.
// Datagrams pass the sender check and the parser, then enter the keyer in batches with interrupts
// disabled. A wanted reply waits in replies_ under an id queued with its text; a tick hands the id
// to Deliver, the token ring carries it to the thread, and Drain turns it into a datagram.
// replies_ and armed_ belong to the thread, so they need no lock.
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
    // Compared unsigned: where char is signed, a byte from 80h up would be negative and not count
    // as a mark.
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
  // Non-blocking, because Receive reads until recvmsg fails; a blocking socket would hold the
  // thread there, deaf to tokens and to the stop.
  const int socket = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  if (family == AF_INET6) {
    const int v6Only = 0;  // "[::]" hears IPv4 as well
    // Set before bind, as the option cannot be changed on a bound socket.
    setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only);
  }
  // The address each datagram came to: the sender's socket is looked up by both its ends.
  const int on = 1;
  if (family == AF_INET6) {
    setsockopt(socket, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on);
  } else {
    setsockopt(socket, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  }
  if (bind(socket, reinterpret_cast<const sockaddr*>(&config.Listen.Storage),
           config.Listen.Length) != 0) {
    *error = std::string(std::strerror(errno));
    // The reason is taken from errno first, since close may overwrite it.
    close(socket);
    return nullptr;
  }
  // From here the destructor closes the socket, so the return below needs no close of its own.
  std::unique_ptr<NetServer> server(new NetServer(config, keyer, machine, socket));
  if (!server->wake_.Valid()) {
    *error = std::strerror(EMFILE);
    return nullptr;
  }
  // Known before the thread starts, because DestinationOf reads it there; a configured port 0 has
  // become the real one by now.
  server->port_ = static_cast<uint16_t>(server->Port());
  // Connected before the thread can queue a text, so that a reply has somewhere to go.
  machine.ConnectOutput(*server);
  server->thread_.Start([raw = server.get()] { raw->Run(); });
  return server;
}

NetServer::NetServer(const NetConfig& config, NetKeyer& keyer, Machine& machine, int socket)
    : config_(config), keyer_(keyer), machine_(machine), io_(machine.Io()), socket_(socket) {}

NetServer::~NetServer() {
  // A tick may still emit a reply: it goes nowhere rather than to a server that has gone.
  static struct : MachineOutput {
    void Deliver(uint64_t, std::chrono::nanoseconds) override {}
  } nowhere;
  machine_.ConnectOutput(nowhere);
  // The thread ends before the socket is closed: Run polls and sends on it, and a freed descriptor
  // number may be reused.
  thread_.Stop();
  close(socket_);
}

// Asks the system instead of the configuration, so a configured port 0 gives the port actually
// chosen. The length goes in as the room available and comes back as the size of the address.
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
  // Head and tail only count up, and their difference is the number of tokens held; the remainder
  // by TokenRing picks the slot. The acquire pairs with the release in Drain: a slot is reused
  // only after its token has been read.
  if (tail - tokenHead_.load(std::memory_order_acquire) == TokenRing) {
    return;  // cannot happen: the pending replies are fewer than the ring holds
  }
  tokens_[tail % TokenRing] = token;
  // Published after the slot is written, so a thread that sees the new tail sees the token too.
  // The wake comes last, or the thread could look too early and sleep on with the token waiting.
  tokenTail_.store(tail + 1, std::memory_order_release);
  wake_.Wake();
}

void NetServer::Run() {
  pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_.Fd(), POLLIN, 0}};
  while (!thread_.Stopping()) {
    // There is no timeout: between datagrams the wake event alone brings the thread back to look
    // at its stop flag.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if (fds[1].revents & POLLIN) {
      // The event is cleared before the ring is read. A token delivered in between wakes the
      // thread again; the other way round its wake could be lost.
      wake_.Drain();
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
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))];
  std::vector<Received> batch;
  // At most 64 datagrams a pass, so a steady stream cannot keep Run from tokens and the stop. What
  // is left keeps the socket readable and poll returns at once.
  for (int datagrams = 0; datagrams < 64; ++datagrams) {
    NetAddress from;
    iovec data{buffer, sizeof buffer};
    // Built anew for each datagram, since recvmsg overwrites the name and control lengths.
    msghdr message{};
    message.msg_name = &from.Storage;
    message.msg_namelen = sizeof from.Storage;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_TRUNC gives the datagram's full length even when the buffer held less of it. The size
    // must therefore be checked before the buffer is viewed with it.
    const ssize_t size = recvmsg(socket_, &message, MSG_TRUNC);
    if (size < 0) {
      break;
    }
    from.Length = message.msg_namelen;
    if (static_cast<size_t>(size) > NetDatagramLimit || !Permitted(from, DestinationOf(message))) {
      continue;
    }
    Received received{ParseNetRequest(std::string_view(buffer, static_cast<size_t>(size))), from};
    // What changes nothing does not hold the tick off.
    if (received.Request.Kind == NetRequestKind::Nothing ||
        received.Request.Kind == NetRequestKind::Ignored) {
      continue;
    }
    batch.push_back(std::move(received));
    // A full batch goes in at once and a new one begins: 40 requests in a pass are handled as 16,
    // 16 and 8, and ticks can run in between.
    if (batch.size() == NetBatchLimit) {
      HandleBatch(batch);
      batch.clear();
    }
  }
  if (!batch.empty()) {
    HandleBatch(batch);
  }
}

// The address a datagram came to: the listening address, with the one the packet named when the
// keyer listens on any address.
NetAddress NetServer::DestinationOf(const msghdr& message) const {
  NetAddress to = config_.Listen;
  // The cast is for the macro's non-const parameter; the message is only read.
  for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry != nullptr;
       entry = CMSG_NXTHDR(const_cast<msghdr*>(&message), entry)) {
    if (entry->cmsg_level == IPPROTO_IP && entry->cmsg_type == IP_PKTINFO) {
      // Copied out instead of read in place, as the control data is plain bytes with no in_pktinfo
      // object to point at.
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(entry), sizeof info);
      reinterpret_cast<sockaddr_in&>(to.Storage).sin_addr = info.ipi_addr;
    } else if (entry->cmsg_level == IPPROTO_IPV6 && entry->cmsg_type == IPV6_PKTINFO) {
      in6_pktinfo info;
      std::memcpy(&info, CMSG_DATA(entry), sizeof info);
      reinterpret_cast<sockaddr_in6&>(to.Storage).sin6_addr = info.ipi6_addr;
    }
  }
  // The packet information names an address but no port, so the port comes from the bound socket.
  if (to.Storage.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in&>(to.Storage).sin_port = htons(port_);
  } else {
    reinterpret_cast<sockaddr_in6&>(to.Storage).sin6_port = htons(port_);
  }
  return to;
}

// Beyond loopback, an address on the allow list is enough. Any other sender must be on this
// machine: a loopback address, or one of its own addresses when the keyer listens beyond loopback.
// Such a sender passes if local users are let in, or else if its socket belongs to the keyer's
// effective user. An owner that cannot be found out means refusal.
bool NetServer::Permitted(const NetAddress& from, const NetAddress& to) {
  if (!IsLoopback(config_.Listen) && IsAllowed(config_.Allow, from)) {
    return true;
  }
  if (!IsLoopback(from) && (IsLoopback(config_.Listen) || !IsOwnAddress(from))) {
    return false;
  }
  if (config_.OpenToLocalUsers) {
    return true;
  }
  switch (senders_.Owner(from, to, geteuid())) {
    case NetSenderOwner::User:
      return true;
    case NetSenderOwner::Other:
      SayOnce(saidForeign_, "network keying: datagrams from another user's socket are dropped");
      return false;
    case NetSenderOwner::Gone:
      SayOnce(saidGone_, NetGoneSenderNotice(from));
      return false;
    case NetSenderOwner::Unknown:
      SayOnce(saidUnknown_, "network keying: whose socket sent a datagram cannot be asked (" +
                                senders_.Reason() +
                                "): datagrams from this machine are dropped; TORBA_NET_OPEN=1 "
                                "keys them all");
      return false;
  }
  return false;
}

std::string NetGoneSenderNotice(const NetAddress& from) {
  return "network keying: a datagram from " + Describe(from) +
         " was dropped: its socket had closed before the keyer could see whose it was; keep the "
         "socket open until the datagram is read (until its reply, or a moment), or set "
         "TORBA_NET_OPEN=1 to key every local user's datagrams";
}

void NetServer::SayFull() {
  SayOnce(saidFull_, "network keying: queue full (" + std::to_string(NetQueueCapacity) +
                         " bytes, " + std::to_string(NetPendingReplyLimit) +
                         " replies): texts and speed changes are refused");
}

// Each notice has its own flag. Only saidFull_ is ever cleared, in QueueText; the others hold for
// the server's life, while the datagrams go on being dropped or ignored.
void NetServer::SayOnce(bool& said, const std::string& line) {
  if (!said) {
    said = true;
    // Passed as an argument, so a percent sign in the line is not taken for a conversion.
    Notice("%s", line.c_str());
  }
}

// The requests of one batch go into the keyer in one hold of the interrupt lock: each hold is
// a change the clock plans the ticks again for.
void NetServer::HandleBatch(const std::vector<Received>& batch) {
  std::vector<Outgoing> out;
  io_.DisableInterrupts();
  // Replies whose ticks have passed leave before a flush can answer them with "break".
  Drain(out);
  for (const Received& received : batch) {
    Handle(received.Request, received.From, out);
  }
  // Replies are sent after the hold, so that the ticks do not wait for system calls.
  io_.EnableInterrupts();
  Send(out);
}

void NetServer::Handle(const NetRequest& request, const NetAddress& from,
                       std::vector<Outgoing>& out) {
  switch (request.Kind) {
    case NetRequestKind::Text:
      QueueText(request.Text, request.Echo, from, out);
      break;
    case NetRequestKind::ArmReply:
      // A second one before any text replaces the first, which then gets no reply.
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
}

void NetServer::QueueText(const std::string& text, bool echo, const NetAddress& from,
                          std::vector<Outgoing>& out) {
  if (echo) {
    armed_.reset();  // a text with its own "^" gives one reply, the echo
  }
  std::string items = NetTextItems(text);
  // Taken from the text alone, before a reply item is added to the items.
  const bool afterMark = HasMark(items);
  std::vector<uint32_t> ids;
  // Never above 1, since an echo has just cleared armed_.
  const size_t wanted = (echo ? 1 : 0) + (armed_ ? 1 : 0);
  // With 1023 replies waiting one more fits; with 1024 a text that wants a reply is refused, while
  // one that wants none may still be queued.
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
  // Empty items with a reply wanted are the sign left by the limit check above.
  if ((items.empty() && wanted > 0) || !keyer_.Queue(items)) {
    // Refused whole: said once until there is room again, and a wanted echo answered at once.
    SayFull();
    if (echo) {
      out.push_back({from, BreakReply});
    }
    // armed_ is left as it is, so the next text can still carry that reply.
    return;
  }
  // The notice may come again only once over half the queue is free; a queue hovering near full
  // would otherwise repeat it.
  if (keyer_.Free() > NetQueueCapacity / 2) {
    saidFull_ = false;
  }
  // Entered only after the queue took the text, so a refusal leaves no entry behind. A tick cannot
  // be too quick for this: its id is looked up by this same thread.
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
  // Read once: a token delivered after this brings its own wake and is taken next time.
  const size_t tail = tokenTail_.load(std::memory_order_acquire);
  size_t head = tokenHead_.load(std::memory_order_relaxed);
  for (; head != tail; ++head) {
    const uint64_t token = tokens_[head % TokenRing];
    if ((token & NetBreakToken) != 0) {
      const uint32_t bound = static_cast<uint32_t>(token & 0xFFFFFFFFu);
      // The bound itself is excluded, and the map is in id order, so the walk stops at the first
      // id to keep. With 5, 6 and 9 waiting, a bound of 9 breaks 5 and 6 and leaves 9.
      for (auto reply = replies_.begin(); reply != replies_.end() && reply->first < bound;) {
        out.push_back({reply->second.To, BreakReply});
        reply = replies_.erase(reply);
      }
      continue;
    }
    const auto reply = replies_.find(static_cast<uint32_t>(token));
    // An id already answered with "break" is no longer here, and its token is passed over.
    if (reply != replies_.end()) {
      out.push_back({reply->second.To, reply->second.Text});
      replies_.erase(reply);
    }
  }
  // Released only after the loop, when every slot up to head has been read and may be overwritten.
  tokenHead_.store(head, std::memory_order_release);
}

void NetServer::BreakAll(std::vector<Outgoing>& out) {
  for (const auto& [id, reply] : replies_) {
    out.push_back({reply.To, BreakReply});
  }
  // A token for one of these ids may still arrive; Drain then finds nothing, so no client is
  // answered twice.
  replies_.clear();
  if (armed_) {
    out.push_back({armed_->To, BreakReply});
    armed_.reset();
  }
}

void NetServer::Send(const std::vector<Outgoing>& out) {
  for (const Outgoing& reply : out) {
    // A reply the socket cannot take at once is dropped; waiting would hold up the requests behind
    // it.
    sendto(socket_, reply.Text.data(), reply.Text.size(), MSG_DONTWAIT,
           reinterpret_cast<const sockaddr*>(&reply.To.Storage), reply.To.Length);
  }
}
