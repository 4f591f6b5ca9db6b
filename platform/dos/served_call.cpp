// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/served_call.h"

#include "platform/dos/vector_call.h"
#include "platform/local_socket.h"

namespace {

// Carries one call between a handler and its caller's socket. Reads search the lent blocks, while
// text and the reply go out as frames through one buffer, behind any entry bytes still in it. A
// call handed on is merely noted, for the server to collect with what is unsent.
uint32_t LinearAddress(FarPointer address) {
  return (static_cast<uint32_t>(address.Segment) << 4) + address.Offset;
}

}  // namespace

uint8_t ServedCall::ReadFar(FarPointer address) const {
  // Comparing linear addresses lets different pairs meet: 1234:0010 and 1235:0000 are both 12350h.
  uint32_t linear = LinearAddress(address);
  for (const LentBlock& block : lent_) {
    uint32_t base = LinearAddress(block.Address);
    if (linear >= base && linear - base < block.Bytes.size()) {
      return block.Bytes[linear - base];
    }
  }
  return 0;
}

void ServedCall::WriteConsole(std::string_view text) {
  while (!text.empty() && !broken_) {
    std::string_view chunk = text.substr(0, MaxConsoleChunk);
    text.remove_prefix(chunk.size());
    AppendFrame(unsent_, FrameType::Console, chunk);
    Flush();
  }
}

void ServedCall::HandOn(const VectorTarget& previous, Registers& regs) {
  const std::string* path = TargetPath(previous);
  // A target without a path is still noted, under an empty name.
  handedOn_ = HandedOn{path ? *path : std::string(), regs};
}

void ServedCall::Reply(const Registers& regs) {
  AppendFrame(unsent_, FrameType::Reply, EncodeRegisters(regs));
  Flush();
}

void ServedCall::Flush() {
  if (!broken_) {
    broken_ = !SendAll(fd_, unsent_.data(), unsent_.size(), SocketClock::now() + IdleTimeout);
  }
  unsent_.clear();
}
