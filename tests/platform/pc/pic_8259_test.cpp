// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/pic_8259.h"

#include <gtest/gtest.h>

using namespace pic8259;

namespace {

TEST(Pic8259Test, MaskedRequestWaitsUntilUnmasked) {
  Pic8259 pic;
  pic.SetRequest(4, true);
  EXPECT_EQ(pic.Deliverable(), std::nullopt);  // IRQ4 is masked after start-up
  // F8h & EFh gives E8h: only bit 4, the mask of IRQ4, is cleared.
  pic.Write(PicData, pic.Read(PicData) & 0xEF);
  EXPECT_EQ(pic.Deliverable(), 4);
  pic.SetRequest(4, false);
  EXPECT_EQ(pic.Deliverable(), std::nullopt);
}

TEST(Pic8259Test, InServiceHoldsBackSameAndLowerPriorityUntilEoi) {
  Pic8259 pic;
  pic.Write(PicData, 0x00);
  pic.SetRequest(4, true);
  pic.Acknowledge(*pic.Deliverable());
  EXPECT_EQ(pic.Deliverable(), std::nullopt);  // IRQ4 itself waits
  pic.SetRequest(5, true);
  EXPECT_EQ(pic.Deliverable(), std::nullopt);  // and so does lower-priority IRQ5
  pic.SetRequest(3, true);
  EXPECT_EQ(pic.Deliverable(), 3);  // higher priority passes
  pic.Acknowledge(3);
  pic.Write(PicCommand, PicEoi);  // non-specific: ends IRQ3, the highest in service
  EXPECT_EQ(pic.Isr(), 0x10);
  // IRQ3's request must drop, or it would be delivered again; IRQ4, still in service, then blocks
  // both requests that are left.
  pic.SetRequest(3, false);
  EXPECT_EQ(pic.Deliverable(), std::nullopt);
  pic.Write(PicCommand, PicSpecificEoi | 4);
  EXPECT_EQ(pic.Isr(), 0x00);
  EXPECT_EQ(pic.Deliverable(), 4);
}

TEST(Pic8259Test, Ocw3SelectsWhatPort20hReads) {
  Pic8259 pic;
  pic.SetRequest(4, true);
  // Acknowledging a level nobody requested makes the two registers differ: 10h requested, 08h in
  // service.
  pic.Acknowledge(3);
  EXPECT_EQ(pic.Read(PicCommand), 0x10);  // IRR by default
  pic.Write(PicCommand, PicOcw3 | Ocw3ReadRegister | Ocw3ReadIsr);
  EXPECT_EQ(pic.Read(PicCommand), 0x08);
  pic.Write(PicCommand, PicOcw3 | Ocw3ReadRegister);
  EXPECT_EQ(pic.Read(PicCommand), 0x10);
}

TEST(Pic8259Test, StartsWithOnlyTimerKeyboardAndCascadeUnmasked) {
  EXPECT_EQ(Pic8259().Read(PicData), 0xF8);
}

TEST(Pic8259Test, SpecificEoiEndsOnlyTheLevelItNames) {
  Pic8259 pic;
  // Levels 0, 3 and 7 make 89h; ending 7 leaves 09h, and ending 0 leaves 08h.
  for (int irq : {0, 3, 7}) {
    pic.Acknowledge(irq);
  }
  pic.Write(PicCommand, PicSpecificEoi | 7);
  EXPECT_EQ(pic.Isr(), 0x09);
  pic.Write(PicCommand, PicSpecificEoi | 0);
  EXPECT_EQ(pic.Isr(), 0x08);
  pic.Write(PicCommand, 0xE3);  // rotate on specific EOI: not used on the PC, dropped
  EXPECT_EQ(pic.Isr(), 0x08);
}

}  // namespace
