// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The messages of one software-interrupt call on a vector socket. The handler first sends the
// ten entry bytes; the caller sends one Request; the handler answers with any number of Console
// frames and one Reply. Every frame is a type byte, a 32-bit little-endian payload length and the
// payload. Whatever does not decode exactly is refused.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/registers.h"
#include "platform/dos/soft_int.h"

enum class FrameType : uint8_t { Request = 'Q', Console = 'C', Reply = 'R' };

constexpr size_t FrameHeaderBytes = 5;
constexpr size_t RegistersBytes = 20;
constexpr size_t EntryBytes = 10;
// The 8086 addresses one megabyte; no call lends more than that, in at most this many blocks.
constexpr uint32_t MaxLentBytes = 0x100000;
constexpr uint16_t MaxLentBlocks = 16;
constexpr uint32_t MaxPayloadBytes = RegistersBytes + 2 + MaxLentBlocks * 8 + MaxLentBytes;
constexpr uint32_t MaxConsoleChunk = 4096;

// One lent block as the handler keeps it.
struct LentBlock {
  FarPointer Address;
  std::vector<uint8_t> Bytes;
};

void AppendFrame(std::string& out, FrameType type, std::string_view payload);

// The payload length of a frame header, or false when the type is not the one expected or the
// length is beyond what that type may carry.
bool ReadFrameHeader(std::string_view header, FrameType expected, uint32_t& length);
// As above, for the frames a caller accepts (Console or Reply).
bool ReadAnswerHeader(std::string_view header, FrameType& type, uint32_t& length);

std::string EncodeRequest(const Registers& regs, std::span<const LentMemory> lent);
bool DecodeRequest(std::string_view payload, Registers& regs, std::vector<LentBlock>& lent);

std::string EncodeRegisters(const Registers& regs);
bool DecodeRegisters(std::string_view payload, Registers& regs);
