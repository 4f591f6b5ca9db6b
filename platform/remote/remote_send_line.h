// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "platform/line/edge_queue.h"
#include "platform/line/modem_line.h"
#include "platform/remote/sender_link.h"
#include "platform/wake_event.h"

// A COM port whose output changes also go to a rig end far away ($TORBA_REMOTE1=HOST:PORT),
// each with its place on the keyer's timeline, over the authenticated link (sender_link.h).
// The local line still gives the paddle's inputs; it is keyed as well only when asked
// (Local::Keyed), so that a rig on the operator's own adapter never transmits by accident.
// A thread of its own sends and hears; the machine only queues each edge, without waiting, and
// an edge goes to the rig end once its time has come (before that, the machine may take it back).
class RemoteSendLine : public ModemLine {
 public:
  enum class Local { Keyed, NotKeyed };
  // Tees `inner` to `target` under the key at `keyPath`; on failure leaves `inner` and gives
  // the reason.
  static std::unique_ptr<RemoteSendLine> Open(std::unique_ptr<ModemLine>& inner, int com,
                                              const std::string& target, const std::string& keyPath,
                                              Local local, std::string* error);
  ~RemoteSendLine() override;

  void Post(const LineEdge& edge) override;
  bool CancelAfter(int64_t afterNs) override;
  bool Applied() override;
  uint8_t Inputs(LineStamp at) override { return inner_->Inputs(at); }
  void InputsSeen(uint8_t inputs, LineStamp at) override { inner_->InputsSeen(inputs, at); }
  void WatchInputs(std::shared_ptr<LineWatch> watch) override {
    inner_->WatchInputs(std::move(watch));
  }

 private:
  RemoteSendLine() = default;
  void Serve();

  std::unique_ptr<ModemLine> inner_;
  Local local_ = Local::NotKeyed;
  int com_ = 1;
  std::string target_;
  int socket_ = -1;
  std::unique_ptr<SenderLink> link_;
  EdgeQueue edges_{1024};
  WakeEvent wake_;
  WakeableThread thread_{wake_};
};

// The remote part of OpenComLine: $TORBA_REMOTE<com> names the rig end, $TORBA_REMOTE_KEY its
// key file (DefaultRemoteKeyPath), $TORBA_REMOTE_LOCAL=1 keys the local line too. Without the
// setting `line` stays as it is. A setting that cannot be used is said in one line and gives
// false: the keyer must not install, since keying the local line instead would transmit where
// the operator did not ask for it, or leave them believing the rig far away is keyed.
bool TeeComLineToRemote(int com, std::unique_ptr<ModemLine>& line);
