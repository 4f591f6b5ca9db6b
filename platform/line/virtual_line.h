#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_ring.h"
#include "platform/line/modem_line.h"
#include "platform/wake_event.h"

// A serial port's modem lines kept in memory and served on a local socket, so that another
// process of the same user can watch DTR/RTS and set CTS/DSR/RI/DCD (line_protocol.h). The
// inputs rest at LineInputsIdle and return there when the last client leaves, so that a paddle
// that goes away leaves no contact closed.
class VirtualLine : public ModemLine {
 public:
  // Serves the line at `socketPath`; with an empty path, or when the socket cannot be served
  // (the reason in *notice), the line lives in memory only.
  static std::unique_ptr<VirtualLine> Open(const std::string& socketPath, std::string* notice);
  // Closes the line. Every change made before is delivered first to the clients attached then,
  // waiting up to a second for those that read slowly.
  ~VirtualLine() override;

  void SetOutputs(uint8_t outputs, LineStamp at) override;
  uint8_t Inputs(LineStamp at) override;

  bool Serving() const { return listener_ >= 0; }

 private:
  struct Change {
    LineStamp at;
    uint8_t outputs;
  };
  struct Client;

  VirtualLine() = default;
  void Serve();
  static void DeliverLast(std::vector<Client>& clients);

  std::string socketPath_;
  int listener_ = -1;
  WakeEvent wake_;  // changes queued, or stop
  std::atomic<uint8_t> inputs_ = LineInputsIdle;
  std::atomic<uint64_t> lostChanges_ = 0;
  EventRing<Change, 4096> changes_;
  WakeableThread server_{wake_};
};
