// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/box_server.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "keyer/shell/net_sequencer.h"
#include "keyer/shell/net_settings.h"

namespace {

// Serves the port on a thread of its own: poll waits for the logger's bytes, a wake event and
// closes of the device, and each pass moves data between port, protocol and paddle echo. Deliver
// passes tokens in through a ring, which Drain turns into echo, status and pot bytes or key edges.
// Host bytes run through host_ with interrupts disabled, as they call into the keyer. The decoder
// and the last edge and status belong to the thread alone.
constexpr int PaddlePollMs = 20;  // how often an open paddle transmission is read
constexpr int64_t NsPerSecond = 1'000'000'000;
constexpr int64_t TicksPerSecond = 1920;

// A break token is refused whatever else it carries. Without the BoxToken mark, only a token below
// 2^32 with BoxEchoReply set is taken.
bool ForTheBox(uint64_t token) {
  if ((token & NetBreakToken) != 0) {
    return false;
  }
  return (token & BoxToken) != 0 || (token < (uint64_t{1} << 32) && (token & BoxEchoReply) != 0);
}

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * NsPerSecond + now.tv_nsec;
}

}  // namespace

std::optional<bool> BoxOnFromEnvironment(int com, std::string* error) {
  const std::string name = "TORBA_BOX" + std::to_string(com);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || std::strcmp(value, "") == 0 || std::strcmp(value, "0") == 0) {
    return false;
  }
  if (std::strcmp(value, "1") == 0) {
    return true;
  }
  *error = name + "=" + value + " is neither 1 nor 0";
  return std::nullopt;
}

std::string BoxLinkName(int com) {
  return "winkeyer" + std::to_string(com);
}

std::unique_ptr<BoxServer> BoxServer::Start(const std::string& link, BoxKeyer& keyer,
                                            const KeyerState& state, Machine& machine,
                                            std::string* error) {
  std::unique_ptr<BoxPort> port = BoxPort::Open(link, error);
  if (!port) {
    return nullptr;
  }
  std::unique_ptr<BoxServer> server(new BoxServer(std::move(port), keyer, state, machine));
  if (!server->wake_.Valid()) {
    *error = std::string("no event to wake the box's thread: ") + std::strerror(errno);
    return nullptr;
  }
  // Started last, on a complete object. The thread holds a bare pointer to it, so the destructor
  // stops the thread before the members go.
  server->thread_.Start([raw = server.get()] { raw->Run(); });
  return server;
}

BoxServer::BoxServer(std::unique_ptr<BoxPort> port, BoxKeyer& keyer, const KeyerState& state,
                     Machine& machine)
    : port_(std::move(port)), keyer_(keyer), state_(state), machine_(machine), host_(keyer) {}

BoxServer::~BoxServer() {
  thread_.Stop();
}

void BoxServer::Deliver(uint64_t token, std::chrono::nanoseconds time) {
  if (!ForTheBox(token)) {
    return;
  }
  // The ring takes one producer at a time. Both indexes only count up, so their difference is the
  // fill, and the acquire here pairs with Drain's release: a slot is reused only once it has been
  // copied.
  const size_t tail = tokenTail_.load(std::memory_order_relaxed);
  if (tail - tokenHead_.load(std::memory_order_acquire) == TokenRing) {
    return;  // a thread that long behind has lost the logger anyway
  }
  tokens_[tail % TokenRing] = {token, time.count()};
  tokenTail_.store(tail + 1, std::memory_order_release);
  wake_.Wake();
}

void BoxServer::Run() {
  // poll skips a negative descriptor, so a device that cannot be watched needs no case of its own.
  pollfd fds[3] = {{port_->Descriptor(), POLLIN, 0},
                   {wake_.Fd(), POLLIN, 0},
                   {port_->ClosesDescriptor(), POLLIN, 0}};
  while (!thread_.Stopping()) {
    // Silence ends characters and transmissions without any event, so an open one is looked at on
    // a timer.
    if (poll(fds, 3, paddle_.Active() ? PaddlePollMs : -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    std::string out;
    if (fds[1].revents & POLLIN) {
      wake_.Drain();
      Drain(out);
    }
    if (fds[0].revents & POLLIN) {
      // Drained bytes go out before the host's are run, so they precede its answers and a host
      // open can still drop them.
      port_->Write(out);
      out.clear();
      ReadHost();
    }
    if ((fds[2].revents & POLLIN) && port_->TakeCloses()) {
      LetGoOfThePaddle();
    }
    EchoPaddle(out);
    port_->Write(out);
  }
}

// A logger that closed its port can no longer let go of the contacts it holds closed: they open
// now, so that a logger that ended or crashed mid-element never leaves the keying running.
void BoxServer::LetGoOfThePaddle() {
  PortIo& io = machine_.Io();
  io.DisableInterrupts();
  keyer_.SoftwarePaddle(0);
  io.EnableInterrupts();
}

// The logger's bytes through the protocol, all under one hold of the interrupt lock; a logger
// opening the host finds nothing before the version byte.
void BoxServer::ReadHost() {
  std::string bytes;
  port_->Read(bytes);
  if (bytes.empty()) {
    return;
  }
  const int opens = host_.Opens();
  std::string answer;
  PortIo& io = machine_.Io();
  io.DisableInterrupts();
  host_.Feed(bytes, answer);
  if (host_.Opens() != opens) {
    paddle_.Prior(KeyerTiming());
    // No status byte equals -1, so the new session gets its first status even if nothing changed.
    lastStatus_ = -1;
  }
  io.EnableInterrupts();
  if (host_.Opens() != opens) {
    // Must come before the answer is written, or the version byte would be dropped too.
    port_->DropUnread();
  }
  port_->Write(answer);
}

void BoxServer::Drain(std::string& out) {
  const size_t tail = tokenTail_.load(std::memory_order_acquire);
  size_t head = tokenHead_.load(std::memory_order_relaxed);
  for (; head != tail; ++head) {
    const Delivered delivered = tokens_[head % TokenRing];
    // With the host closed, tokens are still consumed, so the ring does not fill up.
    if (!host_.Open()) {
      continue;
    }
    const uint64_t token = delivered.Token;
    if ((token & BoxToken) == 0) {
      // Seven bits keep an echo apart from status and pot bytes, which have the top bit set.
      out.push_back(static_cast<char>(token & 0x7F));  // a character's echo
      continue;
    }
    const uint64_t value = BoxTokenValue(token);
    switch (BoxTokenKindOf(token)) {
      case BoxTokenStatus: {
        const uint8_t status = host_.StatusByte(static_cast<uint8_t>(value));
        if (status != lastStatus_) {
          lastStatus_ = status;
          out.push_back(static_cast<char>(status));
        }
        break;
      }
      case BoxTokenPot:
        out.push_back(static_cast<char>(host_.PotByte(static_cast<int>(value))));
        break;
      case BoxTokenKeyDown:
      case BoxTokenKeyUp:
        if (BoxTokenKindOf(token) == BoxTokenKeyDown) {
          paddle_.KeyDown(value);
        } else {
          paddle_.KeyUp(value);
        }
        edgeTick_ = value;
        edgeTime_ = delivered.Time;
        break;
    }
  }
  tokenHead_.store(head, std::memory_order_release);
}

// The characters read from the paddle so far, at the tick it is now.
void BoxServer::EchoPaddle(std::string& out) {
  if (!paddle_.Active()) {
    return;
  }
  // Extends the last edge's tick by the time since: 250 ms adds 480 ticks. Edge times must
  // therefore be on the monotonic clock; one in the future adds nothing.
  const int64_t since = MonotonicNs() - edgeTime_;
  const uint64_t now =
      edgeTick_ + static_cast<uint64_t>(since > 0 ? since * TicksPerSecond / NsPerSecond : 0);
  // Taken even when echo is off, so that transmissions still end and old text does not appear once
  // echo is turned on.
  const std::string text = paddle_.Take(now);
  if (host_.Open() && (host_.Settings().ModeRegister & BoxModePaddleEcho) != 0) {
    out += text;
  }
}

// The decoder's first timing: the keyer's own elements at its speed.
MorseTiming BoxServer::KeyerTiming() {
  MorseTiming timing;
  // The fallback of 5 avoids dividing by zero. Lengths become dots: 15 dash units over 5 give 3.
  const double dot = state_.DotUnits != 0 ? state_.DotUnits : 5;
  timing.DotTicks = static_cast<double>(state_.SpeedDivisor) * dot;
  timing.DashDots = state_.DashUnits / dot;
  timing.GapDots = state_.GapUnits / dot;
  timing.CharDots = (state_.GapUnits + state_.CharGapUnits) / dot;
  return timing;
}
