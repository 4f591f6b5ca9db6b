// SPDX-License-Identifier: GPL-3.0-or-later
// A call as the caller makes it: registers, lent memory and console text both ways, and a handler
// that is dead or hung.
#include "tests/platform/dos/test_handler.h"

namespace {

// The values sent are all different, so a register that arrived in another's place would show in
// the comparison.
TEST_F(SoftIntTest, EveryRegisterAndTheFlagsTravelBothWays) {
  HandlerProcess handler = StartTestHandler(0x60);
  ASSERT_TRUE(handler.Ready());
  Registers sent{0x0123, 0x4567, 0x89AB, 0xCDEF, 0x1357, 0x2468, 0x9BDF, 0xACE0, 0xF00D, 0x0246};
  sent.SetAh(Complement);
  CallResult result = CallVector(0x60, sent);
  ASSERT_TRUE(result.Answered);
  // Each expected value is the sent one with its bits inverted: 4567h gives BA98h, and the flags
  // 0246h give FDB9h.
  EXPECT_EQ(result.Regs, (Registers{static_cast<uint16_t>(~sent.Ax), 0xBA98, 0x7654, 0x3210, 0xECA8,
                                    0xDB97, 0x6420, 0x531F, 0x0FF2, 0xFDB9}));
}

TEST_F(SoftIntTest, HandlerReadsLentMemoryAndZerosBeyondIt) {
  HandlerProcess handler = StartTestHandler(0x60);
  ASSERT_TRUE(handler.Ready());
  // The text holds 80h to D0h and no zero byte, so a zero in the echo can only come from outside
  // the lent block.
  std::vector<uint8_t> text(81);
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<uint8_t>(0x80 + i);
  }
  std::vector<uint8_t> other = {'Z'};
  LentMemory lent[] = {{{0x1234, 0x0010}, text}, {{0x2000, 0x0000}, other}};

  // One byte before the text, the 81 bytes, one after.
  Registers regs = WithAh(EchoMemory);
  // The block starts at 12340h + 10h = 12350h and ends at 123A0h. Reading 83 bytes from 1234Fh
  // therefore overshoots it by one byte at each end.
  regs.Ds = 0x1234;
  regs.Si = 0x000F;
  regs.Cx = 83;
  CallResult result = CallVector(0x60, regs, lent);
  ASSERT_TRUE(result.Answered);
  std::string expected = std::string(1, '\0') + std::string(text.begin(), text.end()) + '\0';
  EXPECT_EQ(result.Console, expected);

  // 1233:0030 is the same place as 1234:0020, the text's seventeenth byte.
  regs.Ds = 0x1233;
  regs.Si = 0x0030;
  regs.Cx = 2;
  // 12360h lies 10h past the start of the block, so the bytes there are 80h + 10h = 90h, then 91h.
  EXPECT_EQ(CallVector(0x60, regs, lent).Console, std::string({'\x90', '\x91'}));
  regs.Ds = 0x2000;
  regs.Si = 0x0000;
  regs.Cx = 2;
  // The length is given because a string built from the literal alone would stop at the zero byte.
  EXPECT_EQ(CallVector(0x60, regs, lent).Console, std::string("Z\0", 2));
}

TEST_F(SoftIntTest, ConsoleTextArrivesInOrderBeforeTheCallReturns) {
  HandlerProcess handler = StartTestHandler(0x60);
  ASSERT_TRUE(handler.Ready());
  CallResult result = CallVector(0x60, WithAh(Lines));
  EXPECT_TRUE(result.Answered);
  EXPECT_EQ(result.Console, "one\r\ntwo\r\nthree\r\n");
}

TEST_F(SoftIntTest, DeadOrHungHandlerGivesUpInBoundedTimeWithRegistersUnchanged) {
  Registers regs{0x0100, 0xBEEF, 3, 4, 5, 6, 7, 8, 9, 0x0202};

  HandlerProcess killed = StartTestHandler(0x60);
  ASSERT_TRUE(killed.Ready());
  // The target is fetched while the handler lives, so that the call below goes to a process that
  // has ended since.
  VectorTarget saved = GetVector(0x60);
  killed.Kill();
  EXPECT_TRUE(GetVector(0x60).IsNull());
  Registers after = regs;
  EXPECT_FALSE(saved.Call(after));
  EXPECT_EQ(after, regs);

  HandlerProcess dying = StartTestHandler(0x61);
  ASSERT_TRUE(dying.Ready());
  after = regs;
  after.SetAh(DieInCall);
  // The copy is taken after AH is set, since unchanged means as sent, with the function number
  // included.
  Registers asSent = after;
  EXPECT_FALSE(GetVector(0x61).Call(after));
  EXPECT_EQ(after, asSent);

  HandlerProcess hung = StartTestHandler(0x62);
  ASSERT_TRUE(hung.Ready());
  VectorTarget target = GetVector(0x62);
  kill(hung.Pid(), SIGSTOP);
  int status = 0;
  // SIGSTOP takes effect at its own pace; waiting for the stop keeps the handler from answering
  // the call after all.
  ASSERT_EQ(waitpid(hung.Pid(), &status, WUNTRACED), hung.Pid());
  ASSERT_TRUE(WIFSTOPPED(status));
  // AH is 01h here, the Complement function, so a call that was answered would have changed every
  // register.
  after = regs;
  EXPECT_FALSE(target.Call(after));
  EXPECT_EQ(after, regs);
  kill(hung.Pid(), SIGCONT);
}

}  // namespace
