// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/remote/remote_send_line.h"

#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/edge_timing.h"
#include "platform/notice.h"
#include "platform/remote/link_socket.h"
#include "platform/remote/remote_key.h"

namespace {

// Passes a local line's edges on to a remote end over UDP, and also to the local line when that is
// to be keyed. Posting queues an edge and wakes a worker thread, which hands edges to the link
// once they are due, sends its packets, reads the replies and reports changes. Cancelling works on
// edges still in the queue. At start-up the wrapper takes the place of the caller's line if the
// environment names a target.
constexpr int64_t UnauthenticatedQuietNs = 60'000'000'000;

}  // namespace

// The inner line comes by reference and is moved from only after every step that can fail, so on
// failure the caller still has it. The key is wiped on each way out once it has been loaded.
std::unique_ptr<RemoteSendLine> RemoteSendLine::Open(std::unique_ptr<ModemLine>& inner, int com,
                                                     const std::string& target,
                                                     const std::string& keyPath, Local local,
                                                     std::string* error) {
  if (!StartLinkCrypto()) {
    *error = "cannot start the cryptography library";
    return nullptr;
  }
  RemoteKey key;
  if (!LoadRemoteKey(keyPath, &key, error)) {
    return nullptr;
  }
  std::unique_ptr<RemoteSendLine> line(new RemoteSendLine());
  if (!line->wake_.Valid()) {
    *error = "cannot make an event";
    sodium_memzero(key.data(), key.size());
    return nullptr;
  }
  line->socket_ = OpenLinkSocketTo(target, error);
  if (line->socket_ < 0) {
    sodium_memzero(key.data(), key.size());
    return nullptr;
  }
  uint64_t session = 0;
  // Zero is drawn again, so the link is never given session 0.
  while (session == 0) {
    randombytes_buf(&session, sizeof session);
  }
  line->link_ = std::make_unique<SenderLink>(key, session);
  sodium_memzero(key.data(), key.size());
  line->com_ = com;
  line->target_ = target;
  line->local_ = local;
  line->inner_ = std::move(inner);
  // The thread starts last because Serve uses the members set above. The raw pointer holds because
  // the destructor stops the thread first.
  line->thread_.Start([raw = line.get()] { raw->Serve(); });
  return line;
}

RemoteSendLine::~RemoteSendLine() {
  // The thread must stop before the socket is closed, or Serve could go on using a descriptor
  // number that has been closed or reused.
  thread_.Stop();
  if (socket_ >= 0) {
    close(socket_);
  }
}

void RemoteSendLine::Post(const LineEdge& edge) {
  if (local_ == Local::Keyed) {
    inner_->Post(edge);
  }
  LineEdge queued = edge;
  if (queued.DueNs == LineEdge::DueNow) {
    queued.DueNs = MonotonicNs();  // its time on our clock, for the timeline's origin
  }
  // The edge is queued before the wake. The other way round, the thread could wake, find nothing
  // and go back to sleep with the edge waiting.
  edges_.Push(queued);
  wake_.Wake();
}

bool RemoteSendLine::CancelAfter(int64_t afterNs) {
  // What went out locally stays out at the rig end as well.
  if (local_ == Local::Keyed && !inner_->CancelAfter(afterNs)) {
    return false;
  }
  return edges_.CancelAfter(afterNs);
}

bool RemoteSendLine::Applied() {
  // An inner line that is not keyed gets no edges, so there is nothing to wait for. The answer
  // says nothing about the remote end.
  return local_ != Local::Keyed || inner_->Applied();
}

void RemoteSendLine::Serve() {
  LinkReporter reporter;
  uint64_t unauthenticatedSaid = 0;
  int64_t unauthenticatedSaidNs = 0;
  uint8_t datagram[LinkMaxDatagram];
  bool sendFailed = false;
  while (!thread_.Stopping()) {
    // The edges whose time has come are final: they go into the next packet.
    while (auto edge = edges_.Take(0, [](const LineEdge&) {})) {
      link_->Edge(edge->Outputs, edge->At, edge->DueNs);
      edges_.Done();
    }
    int64_t now = MonotonicNs();
    if (now >= link_->NextSendNs()) {
      const size_t size = link_->Seal(now, datagram);
      const bool sent = send(socket_, datagram, size, MSG_NOSIGNAL) >= 0;
      // Told once per run of failures; a send that succeeds arms the notice again.
      if (!sent && !sendFailed) {
        Notice("COM%d remote %s: cannot send: %s", com_, target_.c_str(), std::strerror(errno));
      }
      sendFailed = !sent;
    }
    // What came back; a flood is taken a bounded batch at a time.
    for (int i = 0; i < 64; ++i) {
      // With MSG_TRUNC the result is the datagram's real length, which can be more than the buffer
      // holds. The socket does not block, so a negative result usually means that nothing is
      // waiting.
      const ssize_t got = recv(socket_, datagram, sizeof datagram, MSG_TRUNC);
      if (got < 0) {
        break;
      }
      link_->Receive(datagram, static_cast<size_t>(got), MonotonicNs());
    }
    now = MonotonicNs();
    if (auto line = reporter.Report(link_->StatusAt(now), now)) {
      Notice("COM%d remote %s: %s", com_, target_.c_str(), line->c_str());
    }
    const uint64_t unauthenticated = link_->Unauthenticated();
    // The first count is told at once, and later growth at most once a minute. The number is the
    // running total, not the increase.
    if (unauthenticated != unauthenticatedSaid &&
        (unauthenticatedSaid == 0 || now - unauthenticatedSaidNs >= UnauthenticatedQuietNs)) {
      Notice("COM%d remote %s: dropped %llu packets that are not the rig's (wrong key?)", com_,
             target_.c_str(), static_cast<unsigned long long>(unauthenticated));
      unauthenticatedSaid = unauthenticated;
      unauthenticatedSaidNs = now;
    }
    int64_t until = link_->NextSendNs();
    if (auto due = edges_.FirstDueNs()) {
      until = std::min(until, *due);
    }
    // The deadline may have passed during the work above, and ppoll refuses a negative timeout,
    // hence the floor of 0. A wait of 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
    const int64_t wait = std::max<int64_t>(0, until - MonotonicNs());
    pollfd polls[2] = {{wake_.Fd(), POLLIN, 0}, {socket_, POLLIN, 0}};
    const timespec timeout{static_cast<time_t>(wait / 1'000'000'000),
                           static_cast<long>(wait % 1'000'000'000)};
    // An arriving datagram only ends the wait, as the next pass reads it. The wake is drained
    // before the queue is looked at again, so an edge posted after the drain leaves a fresh wake
    // behind.
    if (ppoll(polls, 2, &timeout, nullptr) > 0 && (polls[0].revents & POLLIN)) {
      wake_.Drain();
    }
  }
}

// True also when no target is set or there is no line to wrap. False means a target was named but
// could not be opened, and then the line is left as it was.
bool TeeComLineToRemote(int com, std::unique_ptr<ModemLine>& line) {
  const std::string variable = "TORBA_REMOTE" + std::to_string(com);
  const char* target = std::getenv(variable.c_str());
  if (!target || !*target || !line) {
    return true;
  }
  const char* local = std::getenv("TORBA_REMOTE_LOCAL");
  // Only the exact text "1" keys the local line as well.
  const bool keyed = local && std::string(local) == "1";
  std::string error;
  auto remote = RemoteSendLine::Open(
      line, com, target, DefaultRemoteKeyPath(),
      keyed ? RemoteSendLine::Local::Keyed : RemoteSendLine::Local::NotKeyed, &error);
  if (!remote) {
    Notice("COM%d: cannot key the remote end %s: %s", com, target, error.c_str());
    return false;
  }
  Notice("COM%d keys the remote end %s%s", com, target,
         keyed ? " and the local line" : "; the local line gives the paddle only");
  // Open has already moved the old line into the wrapper, so this assignment destroys nothing.
  line = std::move(remote);
  return true;
}
