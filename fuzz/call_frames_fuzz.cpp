// SPDX-License-Identifier: GPL-3.0-or-later
// The interrupt call frames as a handler reads them from a caller, and the answers as a caller
// reads them: whatever decodes must encode back to exactly the same bytes and stay within the
// limits of a call.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/dos/call_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  uint32_t length = 0;
  if (ReadFrameHeader(bytes, FrameType::Request, length)) {
    FUZZ_CHECK(length <= MaxPayloadBytes);
    std::string_view payload = bytes.substr(FrameHeaderBytes);
    if (payload.size() > length) {
      payload = payload.substr(0, length);
    }
    Registers regs;
    std::vector<LentBlock> lent;
    if (DecodeRequest(payload, regs, lent)) {
      FUZZ_CHECK(lent.size() <= MaxLentBlocks);
      size_t total = 0;
      std::vector<LentMemory> views;
      for (const LentBlock& block : lent) {
        total += block.Bytes.size();
        views.push_back({block.Address, block.Bytes});
      }
      FUZZ_CHECK(total <= MaxLentBytes);
      FUZZ_CHECK(EncodeRequest(regs, views) == payload);
    }
  }

  FrameType type;
  if (ReadAnswerHeader(bytes, type, length)) {
    FUZZ_CHECK(type == FrameType::Console || type == FrameType::Reply);
    FUZZ_CHECK(length <= (type == FrameType::Reply ? RegistersBytes : MaxConsoleChunk));
  }

  Registers regs;
  if (DecodeRegisters(bytes, regs)) {
    FUZZ_CHECK(size == RegistersBytes);
    FUZZ_CHECK(EncodeRegisters(regs) == bytes);
  }
  return 0;
}
