// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keyer box's thread: reads what the logger writes to the box's port, puts it through the
// host protocol into the keyer under the interrupt lock, and sends back the protocol's answers
// and what the ticks emit for the box (echoes, status, speed pot, the paddle echo).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "keyer/shell/box_keyer.h"
#include "keyer/shell/box_paddle_echo.h"
#include "keyer/shell/box_port.h"
#include "keyer/shell/box_protocol.h"
#include "platform/pc/machine.h"
#include "platform/wake_event.h"

// TORBA_BOX1 / TORBA_BOX2: "1" serves the box on that port's keyer, "0" or unset does not.
// Empty with the reason for another value.
std::optional<bool> BoxOnFromEnvironment(int com, std::string* error);
// The link a logger opens: winkeyer1 or winkeyer2 in the runtime folder.
std::string BoxLinkName(int com);

class BoxServer final : public MachineOutput {
 public:
  // Opens the port under `link` and starts the thread. Empty with the reason when the port
  // cannot be had. The caller connects the machine's output to it (beside the network thread).
  static std::unique_ptr<BoxServer> Start(const std::string& link, BoxKeyer& keyer,
                                          const KeyerState& state, Machine& machine,
                                          std::string* error);
  ~BoxServer() override;  // stops the thread; connect the machine's output elsewhere first
  BoxServer(const BoxServer&) = delete;
  BoxServer& operator=(const BoxServer&) = delete;

  // A token a tick emitted; those not for the box are passed by. Called with the interrupt
  // lock held.
  void Deliver(uint64_t token, std::chrono::nanoseconds time) override;

  const BoxPort& Port() const { return *port_; }

 private:
  BoxServer(std::unique_ptr<BoxPort> port, BoxKeyer& keyer, const KeyerState& state,
            Machine& machine);
  void Run();
  void ReadHost();
  void LetGoOfThePaddle();
  void Drain(std::string& out);
  void EchoPaddle(std::string& out);
  MorseTiming KeyerTiming();

  std::unique_ptr<BoxPort> port_;
  BoxKeyer& keyer_;
  const KeyerState& state_;
  Machine& machine_;
  WakeEvent wake_;  // delivered tokens, or the end

  // Tokens delivered by the ticks with their times, taken by the thread (one producer, one
  // consumer).
  struct Delivered {
    uint64_t Token;
    int64_t Time;
  };
  static constexpr size_t TokenRing = 4096;
  Delivered tokens_[TokenRing] = {};
  std::atomic<size_t> tokenHead_{0}, tokenTail_{0};

  // The thread's own.
  BoxHost host_;
  BoxPaddleEcho paddle_;
  uint64_t edgeTick_ = 0;  // the last paddle edge's tick and machine time
  int64_t edgeTime_ = 0;
  int lastStatus_ = -1;

  WakeableThread thread_{wake_};
};
