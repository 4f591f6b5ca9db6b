// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/output_ports.h"

#include "platform/pc/machine.h"

void LinePort::Connect(ModemLine* line) {
  line_ = line;
  delivered_.reset();  // a new line learns the outputs at the next delivery
  pendingOutputs_.reset();
  pendingSeen_.reset();
  posted_ = false;
  inputs_ = line_ ? static_cast<uint8_t>(line_->Inputs({}) & LineInputs) : LineInputsIdle;
  // What the new line already shows counts as seen, so it is not reported back as a change.
  seen_ = inputs_;
}

uint8_t LinePort::Inputs(LineStamp at) {
  if (!frozen_ && line_) {
    inputs_ = line_->Inputs(at) & LineInputs;
  }
  // The first look that finds the inputs changed is where the UART saw the change.
  const uint8_t told = pendingSeen_ ? pendingSeen_->Inputs : seen_;
  if (inputs_ != told) {
    // With seen_ at A, a first read of B is kept with its stamp, more reads of B leave that stamp
    // alone, and a return to A before delivery leaves nothing to tell.
    if (inputs_ == seen_) {
      pendingSeen_.reset();
    } else {
      pendingSeen_ = Seen{inputs_, at};
    }
  }
  return inputs_;
}

// Reads the line even while frozen, but leaves the seen state alone: the next Inputs call notices
// and stamps a change.
void LinePort::RefreshInputs() {
  if (line_) {
    inputs_ = line_->Inputs({}) & LineInputs;
  }
}

bool LinePort::Observable() const {
  return line_ && (pendingSeen_ || PendingChange());
}

bool LinePort::Ready() const {
  return posted_ || !PendingChange() || line_->Applied();
}

bool LinePort::PostAhead(int64_t dueNs) {
  if (posted_ || !PendingChange()) {
    return true;
  }
  if (line_->Applied()) {
    // A copy goes out; the pending edge stays here because Deliver still needs its outputs to
    // update delivered_.
    LineEdge edge = *pendingOutputs_;
    edge.DueNs = dueNs;
    line_->Post(edge);
    posted_ = true;
  }
  return posted_;
}

bool LinePort::CancelAhead(int64_t afterNs) {
  if (!posted_) {
    return true;
  }
  posted_ = false;
  return line_->CancelAfter(afterNs);
}

void LinePort::Deliver(int64_t dueNs) {
  if (line_ && pendingSeen_) {
    seen_ = pendingSeen_->Inputs;
    line_->InputsSeen(pendingSeen_->Inputs, pendingSeen_->At);
  }
  if (PendingChange()) {
    delivered_ = pendingOutputs_->Outputs;
    if (!posted_) {
      LineEdge edge = *pendingOutputs_;
      edge.DueNs = dueNs;
      line_->Post(edge);
    }
  }
  Drop();
}

// delivered_ and seen_ stay, so later changes are still compared with what the line was really
// told.
void LinePort::Drop() {
  posted_ = false;
  pendingOutputs_.reset();
  pendingSeen_.reset();
}

void TonePort::Connect(SideTone* tone) {
  tone_ = tone;
  delivered_.reset();
  pending_.reset();
}

bool TonePort::Observable() const {
  // An empty delivered_ differs from every frequency, so the first change after Connect goes out.
  return tone_ && pending_ && pending_->Hz != delivered_;
}

void TonePort::Deliver() {
  if (Observable()) {
    delivered_ = pending_->Hz;
    tone_->Change(*pending_);
  }
  pending_.reset();
}

void EmitPort::Emit(uint64_t token, int64_t time) {
  if (!output_) {
    return;
  }
  if (count_ == tokens_.size()) {
    Deliver();  // a handler that emits this much is served in order, in pieces
  }
  // After 64 held tokens, the 65th has them delivered first and then takes slot 0, which keeps the
  // index inside the array.
  tokens_[count_++] = {token, time};
}

void EmitPort::Deliver() {
  for (size_t i = 0; i < count_ && output_; ++i) {
    output_->Deliver(tokens_[i].Value, std::chrono::nanoseconds(tokens_[i].Time));
  }
  count_ = 0;
}
