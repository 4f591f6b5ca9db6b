// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/call_frames.h"

namespace {

// Turns register sets and lent memory into byte strings and back, for frames made of a type byte,
// a four-byte length and a payload. Numbers go low byte first, whatever the host's order. The
// encoders and decoders must keep the same field order. The Get helpers check no bounds, so each
// decoder makes sure of the size before it reads.
void PutWord(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void PutLong(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

uint16_t GetWord(std::string_view from, size_t at) {
  // Each byte is made unsigned first; a negative char would spread its sign over the other byte.
  return static_cast<uint16_t>(static_cast<uint8_t>(from[at]) |
                               (static_cast<uint8_t>(from[at + 1]) << 8));
}

uint32_t GetLong(std::string_view from, size_t at) {
  uint32_t value = 0;
  // From the highest byte down, so that each shift makes room for the next lower one.
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<uint8_t>(from[at + static_cast<size_t>(i)]);
  }
  return value;
}

uint32_t LimitFor(FrameType type) {
  switch (type) {
    case FrameType::Request:
      return MaxPayloadBytes;
    case FrameType::Console:
      return MaxConsoleChunk;
    case FrameType::Reply:
      return RegistersBytes;
  }
  // A type outside the enumeration gets no payload at all.
  return 0;
}

}  // namespace

void AppendFrame(std::string& out, FrameType type, std::string_view payload) {
  out.push_back(static_cast<char>(type));
  PutLong(out, static_cast<uint32_t>(payload.size()));
  out.append(payload);
}

bool ReadFrameHeader(std::string_view header, FrameType expected, uint32_t& length) {
  if (header.size() < FrameHeaderBytes ||
      static_cast<uint8_t>(header[0]) != static_cast<uint8_t>(expected)) {
    return false;
  }
  // Written even when it is over the limit, so the caller may use it only after a true result.
  length = GetLong(header, 1);
  return length <= LimitFor(expected);
}

bool ReadAnswerHeader(std::string_view header, FrameType& type, uint32_t& length) {
  if (header.empty()) {
    return false;
  }
  // Each candidate is held to its own limit, and type is set only on a match.
  for (FrameType candidate : {FrameType::Console, FrameType::Reply}) {
    if (ReadFrameHeader(header, candidate, length)) {
      type = candidate;
      return true;
    }
  }
  return false;
}

std::string EncodeRegisters(const Registers& regs) {
  std::string out;
  // Ten words, 20 bytes, in the order DecodeRegisters stores them; a change here must be made
  // there too.
  for (uint16_t value : {regs.Ax, regs.Bx, regs.Cx, regs.Dx, regs.Si, regs.Di, regs.Bp, regs.Ds,
                         regs.Es, regs.Flags}) {
    PutWord(out, value);
  }
  return out;
}

bool DecodeRegisters(std::string_view payload, Registers& regs) {
  if (payload.size() != RegistersBytes) {
    return false;
  }
  uint16_t* fields[] = {&regs.Ax, &regs.Bx, &regs.Cx, &regs.Dx, &regs.Si,
                        &regs.Di, &regs.Bp, &regs.Ds, &regs.Es, &regs.Flags};
  for (size_t i = 0; i < 10; ++i) {
    *fields[i] = GetWord(payload, 2 * i);
  }
  return true;
}

std::string EncodeRequest(const Registers& regs, std::span<const LentMemory> lent) {
  std::string out = EncodeRegisters(regs);
  // The block count follows the registers, then each block as segment, offset, length and bytes.
  // One block of 3 bytes makes 20 + 2 + 8 + 3 = 33 bytes.
  PutWord(out, static_cast<uint16_t>(lent.size()));
  for (const LentMemory& block : lent) {
    PutWord(out, block.Address.Segment);
    PutWord(out, block.Address.Offset);
    PutLong(out, static_cast<uint32_t>(block.Bytes.size()));
    out.append(reinterpret_cast<const char*>(block.Bytes.data()), block.Bytes.size());
  }
  return out;
}

bool DecodeRequest(std::string_view payload, Registers& regs, std::vector<LentBlock>& lent) {
  // The two bytes beyond the registers are the count, so this check covers the read of it below.
  if (payload.size() < RegistersBytes + 2 ||
      !DecodeRegisters(payload.substr(0, RegistersBytes), regs)) {
    return false;
  }
  uint16_t count = GetWord(payload, RegistersBytes);
  if (count > MaxLentBlocks) {
    return false;
  }
  size_t at = RegistersBytes + 2;
  // 64 bits wide, so that adding 32-bit lengths cannot wrap round and slip under the limit.
  uint64_t total = 0;
  lent.clear();
  for (uint16_t i = 0; i < count; ++i) {
    // at never passes the end of the payload, so this unsigned difference cannot wrap.
    if (payload.size() - at < 8) {
      return false;
    }
    LentBlock block;
    block.Address = {GetWord(payload, at), GetWord(payload, at + 2)};
    uint32_t length = GetLong(payload, at + 4);
    at += 8;
    total += length;
    // Checked before the copy, so a false length neither reads past the payload nor allocates
    // memory for it.
    if (total > MaxLentBytes || payload.size() - at < length) {
      return false;
    }
    block.Bytes.assign(payload.begin() + static_cast<ptrdiff_t>(at),
                       payload.begin() + static_cast<ptrdiff_t>(at + length));
    at += length;
    lent.push_back(std::move(block));
  }
  // Bytes left over make the request invalid. On false, regs and lent may already be partly filled
  // and must not be used.
  return at == payload.size();
}
