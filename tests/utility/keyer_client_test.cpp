// SPDX-License-Identifier: GPL-3.0-or-later
#include "utility/keyer_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "vector_folder_env.h"

namespace {

// Checks the soft-interrupt keyer client from the far side of the interrupt. A handler set on a
// vector in the test's own folder copies the registers, and for a text call the memory they point
// to, into a list that the test reads afterwards. Client and handler meet only through the vector
// number, so a test gives both the same one, and each handler here has a number of its own. The
// handler has to be in place before the client calls.
struct SeenCall {
  Registers Regs;
  std::vector<uint8_t> Text;  // the 81 bytes at BX:CX, for command 5
};

// A handler on a vector of the test's own folder that records what reaches it.
class FakeKeyer {
 public:
  FakeKeyer(uint8_t vector, const HandlerEntry& entry = HandlerSignature) {
    TestVectorFolder();
    handler_ = SetVector(vector, entry, [this](Registers& regs, InterruptCall& call) {
      SeenCall seen{regs, {}};
      if (regs.Al() == CmdPassText) {
        // The text is copied while the call is still open, because the area belongs to the caller
        // and is only lent.
        seen.Text.resize(sizeof(TextRecord));
        call.ReadFar(FarPointer{regs.Bx, regs.Cx}, seen.Text.data(), sizeof(TextRecord));
      }
      if (regs.Al() == CmdTsrCheck)
        call.WriteConsole("bremt ACTIVE\r\n");
      // Guards the list alone: the handler appends to it here and Calls() copies it out under the
      // same lock.
      std::lock_guard lock(mutex_);
      calls_.push_back(seen);
    });
  }

  std::vector<SeenCall> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<SeenCall> calls_;
  std::unique_ptr<InstalledHandler> handler_;
};

TEST(KeyerClient, KeyerLoadedOnlyWhenTheEntryBytesAreTheSignature) {
  TestVectorFolder();
  EXPECT_FALSE(SoftIntKeyerClient(0x70).KeyerLoaded()) << "no handler at all";

  HandlerEntry other = HandlerSignature;
  // One changed byte is enough for the entry to be taken for something other than the keyer.
  other[9] = 0x8B;
  FakeKeyer impostor(0x71, other);
  EXPECT_FALSE(SoftIntKeyerClient(0x71).KeyerLoaded());
  EXPECT_TRUE(impostor.Calls().empty()) << "the presence test issues no interrupt";

  FakeKeyer keyer(0x72);
  EXPECT_TRUE(SoftIntKeyerClient(0x72).KeyerLoaded());
  EXPECT_TRUE(keyer.Calls().empty());
}

TEST(KeyerClient, CallKeyerLoadsFunctionCommandAndArgument) {
  FakeKeyer keyer(0x61);
  SoftIntKeyerClient client(0x61);
  const struct {
    uint8_t Command;
    uint16_t Argument;
  } cases[] = {{CmdPttToggle, 0}, {CmdPttDelay, 999}, {CmdTone, 2000}, {CmdPresetSpeed, 0xFFFF}};
  for (const auto& c : cases) client.CallKeyer(c.Command, c.Argument);

  const auto calls = keyer.Calls();
  // Must stop the test on a mismatch, since the loop below uses positions in calls to index cases.
  ASSERT_EQ(calls.size(), std::size(cases));
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].Regs.Ah(), 0x30) << "call " << i;
    EXPECT_EQ(calls[i].Regs.Al(), cases[i].Command) << "call " << i;
    // The 0xFFFF case shows that all sixteen bits of the argument arrive.
    EXPECT_EQ(calls[i].Regs.Bx, cases[i].Argument) << "call " << i;
  }
}

TEST(KeyerClient, CallKeyerTextLendsTheWhole81ByteAreaAtBxCx) {
  FakeKeyer keyer(0x62);
  SoftIntKeyerClient client(0x62);
  TextRecord text{};
  text.Length = 3;
  std::memcpy(text.Chars, "CQ ", 3);
  text.Chars[79] = 0xEE;  // beyond the length, still part of the area
  client.CallKeyerText(CmdPassText, text);
  TextRecord empty{};
  client.CallKeyerText(CmdPassText, empty);

  const auto calls = keyer.Calls();
  ASSERT_EQ(calls.size(), 2u);
  // AH 30h and AL 5 (CmdPassText) read as one word.
  EXPECT_EQ(calls[0].Regs.Ax, 0x3005);
  EXPECT_EQ(0, std::memcmp(calls[0].Text.data(), &text, sizeof text));
  EXPECT_EQ(calls[1].Text, std::vector<uint8_t>(sizeof(TextRecord), 0))
      << "an empty text is handed over too";
}

TEST(KeyerClient, ConsoleTextOfTheKeyerGoesToTheSink) {
  FakeKeyer keyer(0x63);
  std::string seen;
  SoftIntKeyerClient client(0x63, [&](std::string_view text) { seen += text; });
  client.CallKeyer(CmdTsrCheck, 0);
  EXPECT_EQ(seen, "bremt ACTIVE\r\n");
}

}  // namespace
