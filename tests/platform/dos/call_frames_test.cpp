// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/call_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The ten words differ from each other, and so do the two bytes within each, so swapped registers
// or a wrong byte order would show.
const Registers Sample{0x0102, 0x0304, 0x0506, 0x0708, 0x090A,
                       0x0B0C, 0x0D0E, 0x0F10, 0x1112, 0x0246};

// Little-endian bytes of a 16- and a 32-bit value.
std::string Word(uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}
std::string Long(uint32_t value) {
  // The low word goes first, so 0x00010203 becomes the bytes 03 02 01 00.
  return Word(static_cast<uint16_t>(value & 0xFFFF)) + Word(static_cast<uint16_t>(value >> 16));
}
std::string Header(char type, uint32_t length) {
  // A header takes five bytes: one for the type and four for the length.
  return std::string(1, type) + Long(length);
}
// A block header: segment, offset, length.
std::string Block(uint16_t segment, uint16_t offset, uint32_t length) {
  return Word(segment) + Word(offset) + Long(length);
}

TEST(CallFrames, RegistersTravelAsTenLittleEndianWordsInTheirOrder) {
  const std::string bytes = EncodeRegisters(Sample);
  EXPECT_EQ(bytes, Word(0x0102) + Word(0x0304) + Word(0x0506) + Word(0x0708) + Word(0x090A) +
                       Word(0x0B0C) + Word(0x0D0E) + Word(0x0F10) + Word(0x1112) + Word(0x0246));
  Registers decoded;
  ASSERT_TRUE(DecodeRegisters(bytes, decoded));
  EXPECT_EQ(decoded, Sample);
  // Ten words make 20 bytes, and the length must match exactly: 19 bytes are refused here and 21
  // on the next line.
  EXPECT_FALSE(DecodeRegisters(bytes.substr(0, RegistersBytes - 1), decoded));
  EXPECT_FALSE(DecodeRegisters(bytes + '\0', decoded));
}

TEST(CallFrames, ARequestCarriesTheRegistersAndEveryLentBlock) {
  // The zero at the end of text shows that a block is carried by its length and not as a C string.
  // For the same reason the expected "CQ\0" is built with an explicit count of 3.
  const std::vector<uint8_t> text{'C', 'Q', 0}, empty;
  const LentMemory lent[] = {{{0x1234, 0x0010}, text}, {{0xFFFF, 0xFFFF}, empty}};
  const std::string payload = EncodeRequest(Sample, lent);
  EXPECT_EQ(payload, EncodeRegisters(Sample) + Word(2) + Block(0x1234, 0x0010, 3) +
                         std::string("CQ\0", 3) + Block(0xFFFF, 0xFFFF, 0));

  Registers regs;
  std::vector<LentBlock> blocks{{{9, 9}, {9}}};  // what was there before is replaced
  ASSERT_TRUE(DecodeRequest(payload, regs, blocks));
  EXPECT_EQ(regs, Sample);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].Address, (FarPointer{0x1234, 0x0010}));
  EXPECT_EQ(blocks[0].Bytes, text);
  EXPECT_EQ(blocks[1].Address, (FarPointer{0xFFFF, 0xFFFF}));
  EXPECT_TRUE(blocks[1].Bytes.empty());

  // blocks still holds the two entries of the previous decoding, so this also shows that a request
  // without lent memory empties it.
  ASSERT_TRUE(DecodeRequest(EncodeRequest(Sample, {}), regs, blocks));
  EXPECT_TRUE(blocks.empty());
}

TEST(CallFrames, ARequestThatDoesNotDecodeExactlyIsRefused) {
  const std::string regs = EncodeRegisters(Sample);
  // The loop runs to MaxLentBlocks inclusive, which gives one header more than allowed and matches
  // the count in front. The payload is otherwise complete, so only the limit on blocks can refuse
  // it.
  const std::string manyBlocks = [&] {
    std::string payload = regs + Word(MaxLentBlocks + 1);
    for (int i = 0; i <= MaxLentBlocks; ++i) payload += Block(0, 0, 0);
    return payload;
  }();
  const struct {
    const char* What;
    std::string Payload;
  } cases[] = {
      {"empty", ""},
      {"registers without the block count", regs},
      {"one byte of the count", regs + '\1'},
      {"more blocks than a call may lend", manyBlocks},
      {"a block header cut short", regs + Word(1) + Block(1, 2, 0).substr(0, 7)},
      {"a block shorter than its length", regs + Word(1) + Block(1, 2, 4) + "abc"},
      {"bytes after the last block", regs + Word(1) + Block(1, 2, 1) + "ab"},
      {"bytes after no blocks", regs + Word(0) + "x"},
      {"a block longer than the 8086 addresses",
       regs + Word(1) + Block(0, 0, MaxLentBytes + 1) + std::string(16, 'x')},
      {"blocks longer together than the 8086 addresses",
       regs + Word(2) + Block(0, 0, MaxLentBytes) + Block(0, 0, 1) + std::string(16, 'x')},
      {"a length that would wrap the count", regs + Word(1) + Block(0, 0, 0xFFFFFFFF) + "x"},
  };
  // The last case guards the bounds arithmetic: 0xFFFFFFFF added to a 32-bit position would wrap
  // to one less than that position and seem to fit.
  for (const auto& c : cases) {
    Registers decoded;
    std::vector<LentBlock> blocks;
    EXPECT_FALSE(DecodeRequest(c.Payload, decoded, blocks)) << c.What;
  }
}

TEST(CallFrames, AFrameIsItsTypeByteItsLengthAndItsPayload) {
  // The text already in out must survive, because a frame is appended to it.
  std::string out = "x";
  AppendFrame(out, FrameType::Console, "hello");
  EXPECT_EQ(out, "x" + Header('C', 5) + "hello");
}

TEST(CallFrames, HeadersAreReadOnlyForTheExpectedTypeAndWithinItsLimit) {
  // The limits are inclusive: a length equal to the maximum is read and one more is refused. A
  // valid header of another type is refused too, as is one of four bytes, one short of a full
  // header.
  const struct {
    std::string Header;
    FrameType Expected;
    bool Read;
  } cases[] = {
      {Header('Q', 0), FrameType::Request, true},
      {Header('Q', MaxPayloadBytes), FrameType::Request, true},
      {Header('Q', MaxPayloadBytes + 1), FrameType::Request, false},
      {Header('C', MaxConsoleChunk), FrameType::Console, true},
      {Header('C', MaxConsoleChunk + 1), FrameType::Console, false},
      {Header('R', RegistersBytes), FrameType::Reply, true},
      {Header('R', RegistersBytes + 1), FrameType::Reply, false},
      {Header('R', 0), FrameType::Request, false},
      {Header('Q', 0).substr(0, 4), FrameType::Request, false},
      {"", FrameType::Request, false},
  };
  for (const auto& c : cases) {
    uint32_t length = 0;
    EXPECT_EQ(ReadFrameHeader(c.Header, c.Expected, length), c.Read)
        << static_cast<char>(c.Expected) << " header of " << c.Header.size() << " bytes";
  }
  uint32_t length = 0;
  // The explicit count of 5 is needed because the header ends in a zero byte, which a plain C
  // string would lose.
  ASSERT_TRUE(ReadFrameHeader(std::string("Q\x03\x02\x01\x00", 5), FrameType::Request, length));
  EXPECT_EQ(length, 0x010203u) << "little-endian";
}

TEST(CallFrames, ACallerAcceptsConsoleAndReplyFramesOnly) {
  // A caller cannot know whether console text or the reply comes next, so the type is an output
  // here. In the refused rows Type and Length are mere fillers and are not compared.
  const struct {
    std::string Header;
    bool Read;
    FrameType Type;
    uint32_t Length;
  } cases[] = {
      {Header('C', 12), true, FrameType::Console, 12},
      {Header('R', RegistersBytes), true, FrameType::Reply, RegistersBytes},
      {Header('R', 2), true, FrameType::Reply, 2},  // short replies fail at their decoding
      {Header('R', RegistersBytes + 1), false, {}, 0},
      {Header('C', MaxConsoleChunk + 1), false, {}, 0},
      {Header('Q', 0), false, {}, 0},
      {Header('X', 0), false, {}, 0},
      {"", false, {}, 0},
  };
  for (const auto& c : cases) {
    FrameType type{};
    uint32_t length = 0;
    ASSERT_EQ(ReadAnswerHeader(c.Header, type, length), c.Read) << c.Header;
    if (c.Read) {
      EXPECT_EQ(type, c.Type);
      EXPECT_EQ(length, c.Length);
    }
  }
}

}  // namespace
