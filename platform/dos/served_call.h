// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/call_frames.h"
#include "platform/dos/soft_int.h"

// A call handed on: the previous handler's name and the registers as they were handed on.
struct HandedOn {
  std::string PreviousPath;
  Registers Regs;
};

// One call as the handler sees it: the lent memory and the way back to the caller's console.
// Output starts with the entry bytes when they have not gone out yet, so a request that was
// there at once is answered in one write.
class ServedCall final : public InterruptCall {
 public:
  ServedCall(int fd, const std::vector<LentBlock>& lent, std::string unsent)
      : fd_(fd), lent_(lent), unsent_(std::move(unsent)) {}

  uint8_t ReadFar(FarPointer address) const override;
  void WriteConsole(std::string_view text) override;
  // Notes the call as handed on; the server passes it on once the handler has returned.
  void HandOn(const VectorTarget& previous, Registers& regs) override;
  void Reply(const Registers& regs);

  const std::optional<HandedOn>& Handed() const { return handedOn_; }
  std::string TakeUnsent() { return std::move(unsent_); }

 private:
  void Flush();

  int fd_;
  const std::vector<LentBlock>& lent_;
  std::string unsent_;
  bool broken_ = false;
  std::optional<HandedOn> handedOn_;
};
