// SPDX-License-Identifier: GPL-3.0-or-later
// Calls a handler hands on to the one that held its vector before.
#include "tests/platform/dos/test_handler.h"

namespace {

TEST_F(SoftIntTest, CallsHandedOnReachThePreviousHandlerAndItsResultsTheCaller) {
  HandlerProcess old = StartTestHandler(0x60, OtherEntry);
  ASSERT_TRUE(old.Ready());
  // This must be taken before the second handler is installed; afterwards the same lookup would
  // give the new handler.
  VectorTarget savedBefore = GetVector(0x60);
  HandlerProcess chaining([] {
    // The vector is read before SetVector replaces it, otherwise the handler would hand calls on
    // to itself. If it is null, the empty pointer makes Ready report false.
    auto previous = std::make_shared<VectorTarget>(GetVector(0x60));
    if (previous->IsNull()) {
      return std::shared_ptr<void>();
    }
    return Hold(SetVector(0x60, Signature, ChainingHandler(previous)));
  });
  ASSERT_TRUE(chaining.Ready());

  HandlerEntry bytes{};
  ASSERT_TRUE(GetVector(0x60).ReadEntry(bytes));
  EXPECT_EQ(bytes, Signature);
  ASSERT_TRUE(savedBefore.ReadEntry(bytes)) << "a saved vector still reaches its handler";
  EXPECT_EQ(bytes, OtherEntry);

  // Function 0x30 is answered by the new handler itself: the high byte is cleared, the 5 stays in
  // the low byte and "new " is written.
  Registers own = WithAh(0x30);
  own.SetAl(5);
  CallResult mine = CallVector(0x60, own);
  EXPECT_EQ(mine.Regs.Ax, 0x0005);
  EXPECT_EQ(mine.Console, "new ");

  Registers regs{0x0100, 2, 3, 4, 5, 6, 7, 8, 9, 0x0202};
  regs.SetAh(Complement);
  // The expected registers come from calling the old handler directly, so the detour through the
  // new one must make no difference, flags included.
  Registers expected = regs;
  ASSERT_TRUE(savedBefore.Call(expected));
  EXPECT_EQ(CallVector(0x60, regs).Regs, expected);

  std::vector<uint8_t> text = {'T', 'E', 'S', 'T'};
  // The lent block has to pass through both handlers. Ds and Si below point at its start,
  // 3000:0004, and Cx gives its four bytes.
  LentMemory lent[] = {{{0x3000, 0x0004}, text}};
  Registers echo = WithAh(EchoMemory);
  echo.Ds = 0x3000;
  echo.Si = 0x0004;
  echo.Cx = 4;
  CallResult handedOn = CallVector(0x60, echo, lent);
  EXPECT_TRUE(handedOn.Answered);
  EXPECT_EQ(handedOn.Console, "TEST");
}

TEST_F(SoftIntTest, HandingOnToANullVectorLeavesTheRegistersAsTheyWere) {
  HandlerProcess chaining([] {
    // No handler was started for 0x70 in this test, so the saved vector is null and is handed to
    // ChainingHandler without a check.
    auto previous = std::make_shared<VectorTarget>(GetVector(0x70));
    return Hold(SetVector(0x70, Signature, ChainingHandler(previous)));
  });
  ASSERT_TRUE(chaining.Ready());
  Registers regs{0x0100, 0xBEEF, 3, 4, 5, 6, 7, 8, 9, 0x0202};
  CallResult result = CallVector(0x70, regs);
  EXPECT_TRUE(result.Answered);
  EXPECT_EQ(result.Regs, regs);
}

TEST_F(SoftIntTest, ASlowPreviousHandlerHoldsUpNoCallOfTheHandlerItself) {
  for (uint8_t slow : {Chatter, Hang}) {
    SCOPED_TRACE(slow);
    HandlerProcess old = StartTestHandler(0x60, OtherEntry);
    ASSERT_TRUE(old.Ready());
    HandlerProcess chaining([] {
      auto previous = std::make_shared<VectorTarget>(GetVector(0x60));
      return Hold(SetVector(0x60, Signature, ChainingHandler(previous)));
    });
    ASSERT_TRUE(chaining.Ready());
    {
      CallHandedOn handedOn(0x60, slow);
      ASSERT_TRUE(handedOn.Started());
      HandlerEntry bytes{};
      EXPECT_TRUE(GetVector(0x60).ReadEntry(bytes));
      // This call is made while the other is still held, so it is answered only if the handler can
      // serve a second call meanwhile.
      CallResult own = CallVector(0x60, WithAh(0x30));
      EXPECT_TRUE(own.Answered);
      EXPECT_EQ(own.Console, "new ");
      EXPECT_FALSE(handedOn.Done()) << "answered while the previous handler still holds its call";
      old.Kill();  // ends the call handed on
    }
  }
}

TEST_F(SoftIntTest, RemovingAHandlerDoesNotWaitForACallHandedOn) {
  HandlerProcess old = StartTestHandler(0x60, OtherEntry);
  ASSERT_TRUE(old.Ready());
  auto previous = std::make_shared<VectorTarget>(GetVector(0x60));
  // Here the chaining handler is installed in the test process itself, so that the test can remove
  // it while a call is under way.
  auto chaining = SetVector(0x60, Signature, ChainingHandler(previous));
  ASSERT_TRUE(chaining);
  CallHandedOn handedOn(0x60, Chatter);
  ASSERT_TRUE(handedOn.Started());
  chaining->Remove(*previous);
  // The previous handler would write a dot every 20 ms until the call's 10 s limit: the removal
  // came long before that.
  EXPECT_LT(handedOn.Dots(), 250u);
  EXPECT_FALSE(GetVector(0x60).IsNull()) << "the vector is back with the previous handler";
  old.Kill();
}

}  // namespace
