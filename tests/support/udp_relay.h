// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A UDP relay on loopback between an operator and a rig end, through an Impairment each way:
// the operator sends to Port(), the relay passes each datagram on to the rig's port at its
// delivery time, and the rig's answers back to where the operator's last came from.

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/impairment.h"

class UdpRelay {
 public:
  UdpRelay(uint16_t rigPort, const ImpairmentSettings& forward, const ImpairmentSettings& back);
  ~UdpRelay();
  UdpRelay(const UdpRelay&) = delete;
  UdpRelay& operator=(const UdpRelay&) = delete;

  uint16_t Port() const { return port_; }
  // From now on nothing passes either way.
  void Cut() { cut_ = true; }
  uint64_t Forwarded() const { return forwarded_; }

 private:
  struct Pending {
    std::vector<uint8_t> Bytes;
    bool ToRig;
  };
  void Hear();
  void Deliver();

  int operatorSide_ = -1;  // bound; the operator sends here
  int rigSide_ = -1;       // connected to the rig
  uint16_t port_ = 0;
  sockaddr_in operator_{};
  bool haveOperator_ = false;
  Impairment forward_, back_;
  std::atomic<bool> cut_ = false;
  std::atomic<bool> stop_ = false;
  std::atomic<uint64_t> forwarded_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<int64_t, Pending> pending_;
  std::thread hearer_, deliverer_;
};

// A UDP port on loopback that was free a moment ago.
uint16_t FreeUdpPort();
