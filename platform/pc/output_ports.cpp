// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/output_ports.h"

#include "platform/pc/machine.h"

void LinePort::Connect(ModemLine* line) {
  line_ = line;
  delivered_.reset();  // a new line learns the outputs at the next delivery
  pendingOutputs_.reset();
  pendingSeen_.reset();
  inputs_ = line_ ? static_cast<uint8_t>(line_->Inputs({}) & LineInputs) : LineInputsIdle;
  seen_ = inputs_;
  Moved();
}

void LinePort::SetOutputs(uint8_t outputs, LineStamp at) {
  pendingOutputs_ = Outputs{outputs, at};
}

uint8_t LinePort::Inputs(LineStamp at) {
  if (!frozen_ && line_) {
    inputs_ = line_->Inputs(at) & LineInputs;
  }
  // The first look that finds the inputs changed is where the UART saw the change.
  const uint8_t told = pendingSeen_ ? pendingSeen_->Inputs : seen_;
  if (inputs_ != told) {
    if (inputs_ == seen_) {
      pendingSeen_.reset();
    } else {
      pendingSeen_ = Seen{inputs_, at};
    }
    Moved();
  }
  return inputs_;
}

void LinePort::RefreshInputs() {
  if (line_) {
    inputs_ = line_->Inputs({}) & LineInputs;
  }
  Moved();
}

bool LinePort::Observable() const {
  if (!line_) {
    return false;
  }
  return pendingSeen_ || (pendingOutputs_ && pendingOutputs_->Lines != delivered_);
}

bool LinePort::Ready() const {
  return !line_ || handed_ || !pendingOutputs_ || pendingOutputs_->Lines == delivered_ ||
         line_->Applied();
}

bool LinePort::HandAhead(int64_t dueNs) {
  if (!line_ || handed_ || !pendingOutputs_ || pendingOutputs_->Lines == delivered_) {
    return true;
  }
  if (line_->Applied()) {
    handed_ = line_->SetOutputsAhead(pendingOutputs_->Lines, pendingOutputs_->At, dueNs);
  }
  return handed_;
}

bool LinePort::WithdrawAhead() {
  if (!handed_) {
    return true;
  }
  handed_ = false;
  return line_->WithdrawAhead();
}

ModemLine* LinePort::Deliver(bool putOutFollows) {
  ModemLine* told = nullptr;
  if (line_ && pendingSeen_) {
    seen_ = pendingSeen_->Inputs;
    line_->InputsSeen(pendingSeen_->Inputs, pendingSeen_->At);
  }
  if (line_ && pendingOutputs_ && pendingOutputs_->Lines != delivered_) {
    delivered_ = pendingOutputs_->Lines;
    if (putOutFollows) {
      line_->SetOutputsForPutOut(pendingOutputs_->Lines, pendingOutputs_->At);
      told = line_;
    } else {
      line_->SetOutputs(pendingOutputs_->Lines, pendingOutputs_->At);
    }
  }
  Drop();
  return told;
}

void LinePort::Drop() {
  handed_ = false;
  pendingOutputs_.reset();
  if (pendingSeen_) {
    pendingSeen_.reset();
    Moved();
  }
}

void TonePort::Connect(SideTone* tone) {
  tone_ = tone;
  delivered_.reset();
  pending_.reset();
}

bool TonePort::Observable() const {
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
  tokens_[count_++] = {token, time};
}

void EmitPort::Deliver() {
  for (size_t i = 0; i < count_ && output_; ++i) {
    output_->Deliver(tokens_[i].Value, std::chrono::nanoseconds(tokens_[i].Time));
  }
  count_ = 0;
}
