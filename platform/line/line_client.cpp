// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/line_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/line/line_protocol.h"
#include "platform/local_socket.h"
#include "platform/runtime_folder.h"

namespace {

// How long the keyer may take to take a connection or to answer it.
constexpr std::chrono::milliseconds AnswerBound{5000};

// Attach looks for this prefix to add its hint on starting a keyer to this failure only, so the
// message in AttachPath must begin with it.
const std::string NoKeyerServes = "no keyer serves ";

int64_t MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

std::unique_ptr<LineClient> LineClient::Attach(int com, std::string* error) {
  std::string folder = RuntimeFolder();
  if (folder.empty()) {
    *error = "no runtime folder";
    return nullptr;
  }
  std::unique_ptr<LineClient> client =
      AttachPath(folder + "/com" + std::to_string(com) + ".line", error);
  if (!client && error->starts_with(NoKeyerServes)) {
    *error += " (start one with torba " + std::to_string(com) + ", or ./run in the source tree)";
  }
  return client;
}

// Connects, then reads until the first inputs message, which completes the greeting. Changes that
// come before it are queued by Dispatch for Next. An error line does not end the loop, but its
// text becomes the reason if no inputs message follows. The bound applies to each line, not to the
// greeting as a whole.
std::unique_ptr<LineClient> LineClient::AttachPath(const std::string& path, std::string* error) {
  sockaddr_un address;
  if (!LocalAddress(path, &address)) {
    *error = "the path " + path + " is too long for a socket";
    return nullptr;
  }
  // A keyer too busy to take the connection is waited for a bounded time, never forever.
  int fd = ConnectLocal(path, SocketClock::now() + AnswerBound);
  if (fd < 0) {
    *error = errno == ETIMEDOUT ? "the keyer at " + path + " does not take the connection"
                                : NoKeyerServes + path + ": " + std::strerror(errno);
    return nullptr;
  }
  // The greeting: the inputs, then the current DTR/RTS state (kept for Next).
  std::unique_ptr<LineClient> client(new LineClient(fd));
  std::string line;
  while (client->ReadLine(&line, AnswerBound)) {
    if (client->Dispatch(line)) {
      return client;
    }
  }
  *error = client->Refusal().empty() ? "no greeting from " + path : client->Refusal();
  return nullptr;
}

LineClient::~LineClient() {
  close(fd_);
}

// Returns one line without its newline and leaves what follows in buffer_ for the next call. The
// deadline is fixed at entry, so interrupted polls and partial lines do not extend the wait.
bool LineClient::ReadLine(std::string* line, std::chrono::milliseconds timeout) {
  int64_t deadline = MonotonicMs() + timeout.count();
  while (true) {
    size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      *line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return true;
    }
    // Tested after the buffer, so complete lines that arrived before the end of the connection are
    // still delivered.
    if (closed_)
      return false;
    int64_t left = deadline - MonotonicMs();
    // Zero is let through, so a call with no time left can still poll once without blocking and
    // pick up what has arrived.
    if (left < 0)
      return false;
    pollfd wait{fd_, POLLIN, 0};
    int ready = poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return false;
    char chunk[1024];
    ssize_t got = read(fd_, chunk, sizeof chunk);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      continue;
    }
    if (got <= 0) {
      // The loop then runs once more, finds no newline and returns false; an unfinished last line
      // is not delivered.
      closed_ = true;
    } else {
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }
}

// Only an inputs message returns true. An error is kept in lastError_ and returns false, because
// the inputs message after it is what ends the request.
bool LineClient::Dispatch(const std::string& line) {
  LineChange change;
  uint8_t inputs;
  if (ParseLineChange(line, &change.At, &change.Outputs)) {
    changes_.push_back(change);
    return false;
  }
  if (ParseInputs(line, &inputs)) {
    lastInputs_ = inputs;
    return true;
  }
  if (line.rfind("error ", 0) == 0) {
    lastError_ = line.substr(6);
  }
  return false;
}

std::optional<uint8_t> LineClient::Set(std::string_view settings, std::string* error) {
  std::string request(settings);
  request += '\n';
  if (!SendAll(fd_, request.data(), request.size(), SocketClock::now() + AnswerBound)) {
    closed_ = true;
    if (error)
      *error = "the keyer has gone";
    return std::nullopt;
  }
  // Every request is answered by one "inputs" message, after an "error" when it was refused.
  lastError_.clear();
  std::string line;
  // Changes that arrive before the answer are queued by Dispatch, so a Set between two calls of
  // Next loses no keying.
  while (ReadLine(&line, AnswerBound)) {
    if (Dispatch(line)) {
      if (!lastError_.empty()) {
        if (error)
          *error = lastError_;
        return std::nullopt;
      }
      return lastInputs_;
    }
  }
  if (error)
    *error = closed_ ? "the keyer has gone" : "the keyer did not answer";
  return std::nullopt;
}

// Changes already queued, by attaching or during a Set, are returned at once, even when the line
// has since closed. Other messages are filed on the way and do not restart the timeout.
std::optional<LineChange> LineClient::Next(std::chrono::milliseconds timeout) {
  int64_t deadline = MonotonicMs() + timeout.count();
  std::string line;
  while (changes_.empty()) {
    int64_t left = deadline - MonotonicMs();
    // A deadline already passed becomes a timeout of zero, so a complete line left in the buffer
    // is still read.
    if (!ReadLine(&line, std::chrono::milliseconds(left > 0 ? left : 0))) {
      return std::nullopt;
    }
    Dispatch(line);
  }
  LineChange change = changes_.front();
  changes_.pop_front();
  return change;
}
