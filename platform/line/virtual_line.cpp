// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/virtual_line.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/line/edge_priority.h"
#include "platform/line/line_protocol.h"
#include "platform/local_socket.h"
#include "platform/runtime_files.h"

namespace {

// A client that reads nothing is dropped once this much waits for it: a whole queue of changes
// (4096) at their longest (under 64 bytes each), so that one that reads goes on getting each.
constexpr size_t MaxPendingOutput = 4096 * 64;
// A request line longer than this is no line protocol peer.
constexpr size_t MaxRequestBytes = 4096;
// Clients at once; one more is told so and closed, so that the line's clients can never take
// all of the keyer's descriptors.
constexpr size_t MaxClients = 32;
// Descriptors a client may not take whatever the limit: the keyer's command vector needs them
// for its callers, and its network front for what it asks the kernel.
constexpr int ReservedDescriptors = 8;

// Whether a client on descriptor fd leaves the reserved descriptors free: descriptors are handed
// out lowest first, so every one below fd is in use.
bool LeavesReserve(int fd) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return true;
  }
  return static_cast<rlim_t>(fd) + ReservedDescriptors < limit.rlim_cur;
}
// How long the listener is left alone when accepting fails for want of descriptors or memory.
constexpr auto AcceptBackOff = std::chrono::milliseconds(100);
// When the line closes, how long its last changes may wait for clients to read them.
constexpr std::chrono::milliseconds FinalDeliveryBound{1000};

// True when a live process answers on the socket, or is there but too busy to take the
// connection within the bound.
bool Answers(const std::string& path) {
  int probe = ConnectLocal(path, SocketClock::now() + std::chrono::seconds(1));
  if (probe < 0) {
    return errno == ETIMEDOUT;
  }
  close(probe);
  return true;
}

}  // namespace

struct VirtualLine::Client {
  int Fd;
  std::string Input;
  std::string Output;
  uint8_t SetMask = 0;  // the inputs this client has set, and to what
  uint8_t SetValues = 0;

  void Send(const std::string& message) {
    Output += message;
    Output += '\n';
  }

  // Sends what the socket takes of the pending output; false when the client has gone.
  bool SendPending() {
    if (Output.empty()) {
      return true;
    }
    ssize_t sent = ::send(Fd, Output.data(), Output.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      Output.erase(0, static_cast<size_t>(sent));
    } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return false;
    }
    return Output.size() <= MaxPendingOutput;
  }
};

// The line is closing: every client gets what is pending for it, as long as it reads within
// the bound. A client that has gone or reads nothing does not hold the close longer.
void VirtualLine::DeliverLast(std::vector<Client>& clients) {
  const auto deadline = SocketClock::now() + FinalDeliveryBound;
  while (true) {
    std::vector<pollfd> polls;
    std::vector<Client*> waiting;
    for (Client& client : clients) {
      if (!client.Output.empty()) {
        polls.push_back({client.Fd, POLLOUT, 0});
        waiting.push_back(&client);
      }
    }
    const int left = MillisecondsUntil(deadline);
    if (polls.empty() || left <= 0) {
      return;
    }
    if (poll(polls.data(), polls.size(), left) < 0 && errno != EINTR) {
      return;
    }
    for (size_t i = 0; i < polls.size(); ++i) {
      if (polls[i].revents & (POLLERR | POLLHUP | POLLNVAL) || !waiting[i]->SendPending()) {
        waiting[i]->Output.clear();
      }
    }
  }
}

std::unique_ptr<VirtualLine> VirtualLine::Open(const std::string& socketPath, std::string* notice) {
  std::unique_ptr<VirtualLine> line(new VirtualLine());
  if (!line->wake_.Valid()) {
    // Without its wake the server could never be told to stop.
    *notice = std::string("cannot make an event: ") + std::strerror(errno);
    return nullptr;
  }
  if (!socketPath.empty()) {
    sockaddr_un address;
    int listener = -1;
    if (!LocalAddress(socketPath, &address)) {
      *notice = "the path " + socketPath + " is too long for a socket";
    } else if (Answers(socketPath)) {
      *notice = socketPath + " is served by another keyer";
    } else if ((listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) < 0) {
      *notice = std::string("cannot make a socket: ") + std::strerror(errno);
    } else {
      unlink(socketPath.c_str());  // a socket left by a keyer that died
      if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          listen(listener, 8) != 0) {
        *notice = "cannot serve " + socketPath + ": " + std::strerror(errno);
        close(listener);
      } else {
        line->listener_ = listener;
        line->socketPath_ = socketPath;
        OwnRuntimeFile(socketPath);
      }
    }
  }
  line->server_.Start([raw = line.get()] { raw->Serve(); });
  return line;
}

VirtualLine::~VirtualLine() {
  server_.Stop();
  if (listener_ >= 0) {
    close(listener_);
    DisownRuntimeFile(socketPath_);
    unlink(socketPath_.c_str());
  }
}

void VirtualLine::Post(const LineEdge& edge) {
  const EdgeQueue::Pushed pushed = queue_.Push(edge);
  if (pushed == EdgeQueue::Pushed::Full) {
    lostChanges_.fetch_add(1, std::memory_order_relaxed);
  }
  // The server sleeps on until the margin before the first edge; woken now only for one due
  // now, or where its timer cannot be set from here.
  if (pushed != EdgeQueue::Pushed::Behind &&
      (edge.DueNs <= MonotonicNs() || !sleep_.WakeBefore(edge.DueNs))) {
    wake_.Wake();
  }
}

uint8_t VirtualLine::Inputs(LineStamp) {
  return inputs_.load(std::memory_order_relaxed);
}

// The server's state between two turns: the clients, the line's last state and what has been
// said of lost changes.
struct VirtualLine::Turn {
  std::vector<Client> Clients;
  std::vector<pollfd> Polls;  // the wake, the listener, then one per client
  LineEdge Last;
  uint64_t ReportedLost = 0;
  SocketClock::time_point AcceptPausedUntil{};
};

void VirtualLine::Serve() {
  TakeEdgePriority();  // it hands each change to the clients
  Turn turn;
  for (bool closing = false; !closing;) {
    if (!WaitForWork(turn)) {
      continue;  // a signal
    }
    // Looked at after the wake is taken, so that a stop is never taken unseen, and before the
    // queue is emptied: when the line is closing, every change made before is in the queue,
    // and this turn is the last.
    closing = server_.Stopping();
    SendDue(turn, closing);
    const size_t polled = turn.Clients.size();
    if (turn.Polls[1].revents & POLLIN) {
      AcceptClients(turn);
    }
    std::vector<bool> gone(turn.Clients.size(), false);
    ReadRequests(turn, polled, gone);
    for (size_t i = 0; i < turn.Clients.size(); ++i) {
      if (!gone[i] && !turn.Clients[i].SendPending()) {
        gone[i] = true;
      }
    }
    DropGone(turn, gone);
  }
  DeliverLast(turn.Clients);
  for (Client& client : turn.Clients) close(client.Fd);
}

bool VirtualLine::WaitForWork(Turn& turn) {
  const auto now = SocketClock::now();
  const bool acceptPaused = turn.AcceptPausedUntil > now;
  turn.Polls.clear();
  turn.Polls.push_back({wake_.Fd(), POLLIN, 0});
  // A negative fd is skipped by poll: no listener, or accepting rests a while.
  turn.Polls.push_back({acceptPaused ? -1 : listener_, POLLIN, 0});
  for (Client& client : turn.Clients) {
    turn.Polls.push_back(
        {client.Fd, static_cast<short>(POLLIN | (client.Output.empty() ? 0 : POLLOUT)), 0});
  }
  // Asleep until the margin before the first edge queued, where one waits.
  const int64_t sleep =
      acceptPaused ? int64_t{MillisecondsUntil(turn.AcceptPausedUntil)} * 1'000'000 : -1;
  if (sleep_.Wait(turn.Polls, sleep, queue_.FirstDueNs()) < 0) {
    return false;
  }
  if (turn.Polls[0].revents & POLLIN) {
    wake_.Drain();
  }
  return true;
}

void VirtualLine::SendDue(Turn& turn, bool closing) {
  std::string message;
  // Formatted while there is time: at the edge, only the sends are left.
  const auto format = [&](const LineEdge& edge) {
    message = FormatLineChange(edge.At, edge.Outputs);
  };
  while (std::optional<LineEdge> edge = queue_.Take(closing ? 0 : sleep_.MarginNs(), format)) {
    turn.Last = *edge;
    const int64_t at = observer_ ? MonotonicNs() : 0;
    for (Client& client : turn.Clients) {
      client.Send(message);
      client.SendPending();
    }
    if (observer_) {
      observer_->Reached(*edge, at);
    }
    queue_.Done();
  }
  ReportLost(turn);
}

void VirtualLine::ReportLost(Turn& turn) {
  uint64_t lost = lostChanges_.load(std::memory_order_relaxed);
  if (lost != turn.ReportedLost) {
    for (Client& client : turn.Clients) {
      client.Send("error " + std::to_string(lost - turn.ReportedLost) + " line changes were lost");
    }
    turn.ReportedLost = lost;
  }
}

void VirtualLine::AcceptClients(Turn& turn) {
  for (;;) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) {
        continue;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        // Out of descriptors or memory: rest instead of polling the listener in a busy loop.
        turn.AcceptPausedUntil = SocketClock::now() + AcceptBackOff;
      }
      return;
    }
    // Only the user who runs the keyer may drive its lines.
    if (!PeerIsSameUser(fd)) {
      close(fd);
      continue;
    }
    if (turn.Clients.size() >= MaxClients || !LeavesReserve(fd)) {
      std::string refusal =
          "error the line has " + std::to_string(turn.Clients.size()) + " clients\n";
      ::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL);
      close(fd);
      continue;
    }
    turn.Clients.push_back({fd, {}, {}});
    turn.Clients.back().Send(FormatInputs(inputs_.load()));
    turn.Clients.back().Send(FormatLineChange(turn.Last.At, turn.Last.Outputs));
  }
}

void VirtualLine::ReadRequests(Turn& turn, size_t polled, std::vector<bool>& gone) {
  for (size_t i = 0; i < polled; ++i) {
    Client& client = turn.Clients[i];
    short events = turn.Polls[i + 2].revents;
    if (events & POLLIN) {
      char buffer[512];
      ssize_t got = read(client.Fd, buffer, sizeof buffer);
      if (got <= 0) {
        gone[i] = true;
        continue;
      }
      client.Input.append(buffer, static_cast<size_t>(got));
      size_t end;
      while ((end = client.Input.find('\n')) != std::string::npos) {
        std::string request = client.Input.substr(0, end);
        client.Input.erase(0, end + 1);
        Apply(client, request);
      }
      if (client.Input.size() > MaxRequestBytes) {
        gone[i] = true;  // not a line protocol peer
      }
    } else if (events & (POLLHUP | POLLERR)) {
      gone[i] = true;
    }
  }
}

void VirtualLine::Apply(Client& client, const std::string& request) {
  uint8_t inputs = inputs_.load();
  if (auto error = ApplySettings(request, &inputs)) {
    client.Send("error " + *error);
  } else {
    StoreInputs(inputs);
    uint8_t named = SettingsMask(request);
    client.SetMask |= named;
    client.SetValues = static_cast<uint8_t>((client.SetValues & ~named) | (inputs & named));
  }
  client.Send(FormatInputs(inputs_.load()));
}

void VirtualLine::DropGone(Turn& turn, const std::vector<bool>& gone) {
  bool left = false;
  for (size_t i = turn.Clients.size(); i-- > 0;) {
    if (gone[i]) {
      close(turn.Clients[i].Fd);
      turn.Clients.erase(turn.Clients.begin() + static_cast<long>(i));
      left = true;
    }
  }
  if (left) {
    // What a client that left had set is withdrawn: the others' settings, else idle.
    uint8_t inputs = LineInputsIdle;
    for (const Client& client : turn.Clients) {
      inputs = static_cast<uint8_t>((inputs & ~client.SetMask) | client.SetValues);
    }
    StoreInputs(inputs);
  }
}

void VirtualLine::StoreInputs(uint8_t inputs) {
  if (inputs_.exchange(inputs) != inputs) {
    watch_.Tell();
  }
}
