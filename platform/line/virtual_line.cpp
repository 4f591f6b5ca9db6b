#include "platform/line/virtual_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/line/line_protocol.h"
#include "platform/local_socket.h"

namespace {

constexpr size_t MaxPendingOutput = 1 << 20;  // a client that reads nothing is dropped there
// When the line closes, how long its last changes may wait for clients to read them.
constexpr std::chrono::milliseconds FinalDeliveryBound{1000};

// True when a live process answers on the socket.
bool Answers(const sockaddr_un& address) {
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0)
    return false;
  bool live = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  return live;
}

}  // namespace

struct VirtualLine::Client {
  int fd;
  std::string input;
  std::string output;
  uint8_t setMask = 0;  // the inputs this client has set, and to what
  uint8_t setValues = 0;

  // Sends what the socket takes of the pending output; false when the client has gone.
  bool SendPending() {
    if (output.empty()) {
      return true;
    }
    ssize_t sent = ::send(fd, output.data(), output.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      output.erase(0, static_cast<size_t>(sent));
    } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return false;
    }
    return output.size() <= MaxPendingOutput;
  }
};

// The line is closing: every client gets what is pending for it, as long as it reads within
// the bound. A client that has gone or reads nothing does not hold the close longer.
void VirtualLine::DeliverLast(std::vector<Client>& clients) {
  const auto deadline = std::chrono::steady_clock::now() + FinalDeliveryBound;
  while (true) {
    std::vector<pollfd> polls;
    std::vector<Client*> waiting;
    for (Client& client : clients) {
      if (!client.output.empty()) {
        polls.push_back({client.fd, POLLOUT, 0});
        waiting.push_back(&client);
      }
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (polls.empty() || left.count() <= 0) {
      return;
    }
    if (poll(polls.data(), polls.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
      return;
    }
    for (size_t i = 0; i < polls.size(); ++i) {
      if (polls[i].revents & (POLLERR | POLLHUP | POLLNVAL) || !waiting[i]->SendPending()) {
        waiting[i]->output.clear();
      }
    }
  }
}

std::unique_ptr<VirtualLine> VirtualLine::Open(const std::string& socketPath, std::string* notice) {
  std::unique_ptr<VirtualLine> line(new VirtualLine());
  if (!socketPath.empty()) {
    sockaddr_un address;
    int listener = -1;
    if (!LocalAddress(socketPath, &address)) {
      *notice = "the path " + socketPath + " is too long for a socket";
    } else if (Answers(address)) {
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
    unlink(socketPath_.c_str());
  }
}

void VirtualLine::SetOutputs(uint8_t outputs, LineStamp at) {
  if (!changes_.Push({at, outputs})) {
    lostChanges_.fetch_add(1, std::memory_order_relaxed);
  }
  wake_.Wake();
}

uint8_t VirtualLine::Inputs(LineStamp) {
  return inputs_.load(std::memory_order_relaxed);
}

void VirtualLine::Serve() {
  std::vector<Client> clients;
  Change last{{0, 0}, 0};
  uint64_t reportedLost = 0;

  auto send = [](Client& client, const std::string& message) {
    client.output += message;
    client.output += '\n';
  };

  for (bool closing = false; !closing;) {
    std::vector<pollfd> polls;
    polls.push_back({wake_.Fd(), POLLIN, 0});
    polls.push_back({listener_, POLLIN, 0});  // a negative fd is skipped by poll
    for (Client& client : clients) {
      polls.push_back(
          {client.fd, static_cast<short>(POLLIN | (client.output.empty() ? 0 : POLLOUT)), 0});
    }
    if (poll(polls.data(), polls.size(), -1) < 0) {
      continue;  // EINTR
    }

    if (polls[0].revents & POLLIN) {
      wake_.Drain();
    }
    // Looked at after the wake is taken, so that a stop is never taken unseen, and before the
    // queue is emptied: when the line is closing, every change made before is in the queue,
    // and this turn is the last.
    closing = server_.Stopping();
    Change change;
    while (changes_.Pop(&change)) {
      last = change;
      for (Client& client : clients) send(client, FormatLineChange(change.at, change.outputs));
    }
    uint64_t lost = lostChanges_.load(std::memory_order_relaxed);
    if (lost != reportedLost) {
      for (Client& client : clients) {
        send(client, "error " + std::to_string(lost - reportedLost) + " line changes were lost");
      }
      reportedLost = lost;
    }

    size_t polled = clients.size();
    if (polls[1].revents & POLLIN) {
      int fd;
      while ((fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
        // Only the user who runs the keyer may drive its lines.
        ucred peer{};
        socklen_t length = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
          close(fd);
          continue;
        }
        clients.push_back({fd, {}, {}});
        send(clients.back(), FormatInputs(inputs_.load()));
        send(clients.back(), FormatLineChange(last.at, last.outputs));
      }
    }

    std::vector<bool> gone(clients.size(), false);
    for (size_t i = 0; i < polled; ++i) {
      Client& client = clients[i];
      short events = polls[i + 2].revents;
      if (events & POLLIN) {
        char buffer[512];
        ssize_t got = read(client.fd, buffer, sizeof buffer);
        if (got <= 0) {
          gone[i] = true;
        } else {
          client.input.append(buffer, static_cast<size_t>(got));
          size_t end;
          while ((end = client.input.find('\n')) != std::string::npos) {
            std::string request = client.input.substr(0, end);
            client.input.erase(0, end + 1);
            uint8_t before = inputs_.load();
            uint8_t inputs = before;
            if (auto error = ApplySettings(request, &inputs)) {
              send(client, "error " + *error);
            } else {
              inputs_.store(inputs);
              uint8_t named = SettingsMask(request);
              client.setMask |= named;
              client.setValues =
                  static_cast<uint8_t>((client.setValues & ~named) | (inputs & named));
            }
            send(client, FormatInputs(inputs_.load()));
          }
          if (client.input.size() > 4096)
            gone[i] = true;  // not a line protocol peer
        }
      } else if (events & (POLLHUP | POLLERR)) {
        gone[i] = true;
      }
    }
    for (size_t i = 0; i < clients.size(); ++i) {
      if (!gone[i] && !clients[i].SendPending()) {
        gone[i] = true;
      }
    }
    bool left = false;
    for (size_t i = clients.size(); i-- > 0;) {
      if (gone[i]) {
        close(clients[i].fd);
        clients.erase(clients.begin() + static_cast<long>(i));
        left = true;
      }
    }
    if (left) {
      // What a client that left had set is withdrawn: the others' settings, else idle.
      uint8_t inputs = LineInputsIdle;
      for (const Client& client : clients) {
        inputs = static_cast<uint8_t>((inputs & ~client.setMask) | client.setValues);
      }
      inputs_.store(inputs);
    }
  }
  DeliverLast(clients);
  for (Client& client : clients) close(client.fd);
}
