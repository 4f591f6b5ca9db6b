// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The network thread of the keying protocol: receives the datagrams, keeps out senders that may
// not key, puts each request into the keyer under the interrupt lock and sends the replies the
// ticks emit, to the sender's address and port.

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keyer/shell/net_config.h"
#include "keyer/shell/net_keyer.h"
#include "keyer/shell/net_sender.h"
#include "platform/pc/machine.h"
#include "platform/port_io.h"
#include "platform/wake_event.h"

// Replies waiting for their text at most; a text asking for one more is refused.
constexpr size_t NetPendingReplyLimit = 1024;

class NetServer final : public MachineOutput {
 public:
  // Binds config.Listen, becomes the machine's output and starts the thread. Empty with the
  // reason when the address cannot be had (another keyer or daemon on the port).
  static std::unique_ptr<NetServer> Start(const NetConfig& config, NetKeyer& keyer,
                                          Machine& machine, std::string* error);
  ~NetServer() override;  // stops the thread; the machine's output goes nowhere afterwards
  NetServer(const NetServer&) = delete;
  NetServer& operator=(const NetServer&) = delete;

  // A token emitted by a tick (a reply, or a break bound); called with the interrupt lock held.
  void Deliver(uint64_t token, std::chrono::nanoseconds time) override;

  int Port() const;  // the port bound (for a configured port 0)

 private:
  struct Outgoing {
    NetAddress To;
    std::string Text;
  };
  struct Reply {
    NetAddress To;
    std::string Text;  // with its CR LF
  };
  struct Received {
    NetRequest Request;
    NetAddress From;
  };
  // Requests put into the keyer in one hold of the interrupt lock at most.
  static constexpr size_t NetBatchLimit = 16;

  NetServer(const NetConfig& config, NetKeyer& keyer, Machine& machine, int socket);
  void Run();
  void Receive();
  NetAddress DestinationOf(const msghdr& message) const;
  bool Permitted(const NetAddress& from, const NetAddress& to);
  void HandleBatch(const std::vector<Received>& batch);
  void Handle(const NetRequest& request, const NetAddress& from, std::vector<Outgoing>& out);
  void QueueText(const std::string& text, bool echo, const NetAddress& from,
                 std::vector<Outgoing>& out);
  void Drain(std::vector<Outgoing>& out);
  void BreakAll(std::vector<Outgoing>& out);
  void Send(const std::vector<Outgoing>& out);
  void SayOnce(bool& said, const std::string& line);
  void SayFull();

  NetConfig config_;
  NetKeyer& keyer_;
  Machine& machine_;
  PortIo& io_;
  int socket_;
  uint16_t port_ = 0;  // the port bound
  WakeEvent wake_;     // delivered tokens, or the end

  // Tokens delivered by the ticks, taken by the thread (one producer, one consumer).
  static constexpr size_t TokenRing = 4096;
  uint64_t tokens_[TokenRing] = {};
  std::atomic<size_t> tokenHead_{0}, tokenTail_{0};

  // The thread's own.
  std::map<uint32_t, Reply> replies_;
  std::optional<Reply> armed_;  // ESC h: for the next text
  NetSenderLookup senders_;
  bool saidFull_ = false, saidExit_ = false, saidForeign_ = false, saidGone_ = false,
       saidUnknown_ = false;

  WakeableThread thread_{wake_};
};

// What is said when a datagram is dropped because its socket closed before it was read.
std::string NetGoneSenderNotice(const NetAddress& from);
