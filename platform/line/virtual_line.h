// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/edge_timing.h"
#include "platform/line/edge_queue.h"
#include "platform/line/modem_line.h"
#include "platform/wake_event.h"

// A serial port's modem lines kept in memory and served on a local socket, so that another
// process of the same user can watch DTR/RTS and set CTS/DSR/RI/DCD (line_protocol.h). The
// inputs rest at LineInputsIdle and return there when the last client leaves, so that a paddle
// that goes away leaves no contact closed.
class VirtualLine : public ModemLine {
 public:
  // Serves the line at `socketPath`; with an empty path, or when the socket cannot be served
  // (the reason in *notice), the line lives in memory only. Empty, with the reason in *notice,
  // when not even that can be had (no descriptor left for its wake event).
  static std::unique_ptr<VirtualLine> Open(const std::string& socketPath, std::string* notice);
  // Closes the line. Every edge whose time has come is delivered first to the clients attached
  // then, waiting up to a second for those that read slowly; one not yet due is dropped.
  ~VirtualLine() override;

  // The server sends each edge to every client at its time: one protocol line each.
  void Post(const LineEdge& edge) override;
  bool CancelAfter(int64_t afterNs) override { return queue_.CancelAfter(afterNs); }
  uint8_t Inputs(LineStamp at) override;
  void WatchInputs(std::shared_ptr<LineWatch> watch) override { watch_.Set(std::move(watch)); }
  void ObserveEdges(EdgeObserver* observer) override { observer_ = observer; }

  bool Serving() const { return listener_ >= 0; }

 private:
  struct Client;
  struct Turn;

  VirtualLine() = default;
  // The server's thread: each turn waits, delivers the changes queued, takes new clients, reads
  // their requests, sends what is pending and drops the clients that have gone.
  void Serve();
  bool WaitForWork(Turn& turn);
  // The edges whose time has come (closing: only those), each sent to every client at once.
  void SendDue(Turn& turn, bool closing);
  void ReportLost(Turn& turn);
  void AcceptClients(Turn& turn);
  void ReadRequests(Turn& turn, size_t polled, std::vector<bool>& gone);
  void Apply(Client& client, const std::string& request);
  void DropGone(Turn& turn, const std::vector<bool>& gone);
  void StoreInputs(uint8_t inputs);
  static void DeliverLast(std::vector<Client>& clients);

  std::string socketPath_;
  int listener_ = -1;
  WakeEvent wake_;  // changes queued, or stop
  std::atomic<uint8_t> inputs_ = LineInputsIdle;
  LineWatchSlot watch_;
  EdgeObserver* observer_ = nullptr;
  std::atomic<uint64_t> lostChanges_ = 0;
  EdgeQueue queue_{4096};
  EdgeSleep sleep_{queue_.Lock()};  // the server's own
  WakeableThread server_{wake_};
};
