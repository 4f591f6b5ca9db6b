#include <gtest/gtest.h>

#include <string>

#include "platform/dos/soft_int.h"
#include "protocol/keyer_protocol.h"
#include "tests/support/temp_folder.h"

namespace {

// Every test gets a vector folder of its own, removed afterwards.
class Presence : public ::testing::Test {
 protected:
  static std::unique_ptr<InstalledHandler> Hook(uint8_t vector,
                                                const std::array<uint8_t, 10>& entry) {
    return SetVector(vector, entry, [](Registers&, InterruptCall&) {});
  }

 private:
  VectorFolder folder_;
};

TEST_F(Presence, OnlyAHandlerThatBeginsWithTheSignatureCounts) {
  EXPECT_FALSE(KeyerLoaded(0x60)) << "nothing on the vector";

  std::array<uint8_t, 10> almost = HandlerSignature;
  almost[9] = 0x8B;  // mov bp,sp encoded the other way: the last byte differs
  auto other = Hook(0x60, almost);
  ASSERT_TRUE(other);
  EXPECT_FALSE(KeyerLoaded(0x60));
  other.reset();

  // Any program whose entry holds the ten bytes is taken for the keyer.
  auto lookalike = Hook(0x60, HandlerSignature);
  ASSERT_TRUE(lookalike);
  EXPECT_TRUE(KeyerLoaded(0x60));
  EXPECT_FALSE(KeyerLoaded(0x61)) << "only the vector asked about is looked at";
}

TEST_F(Presence, AProgramHookedAfterTheKeyerHidesItUntilItGivesTheVectorBack) {
  auto keyer = Hook(0x60, HandlerSignature);
  ASSERT_TRUE(keyer);
  VectorTarget keyerTarget = GetVector(0x60);

  std::array<uint8_t, 10> foreign{0xEB, 0x08, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90};
  auto later = Hook(0x60, foreign);
  ASSERT_TRUE(later);
  EXPECT_FALSE(KeyerLoaded(0x60));

  later->Remove(keyerTarget);
  EXPECT_TRUE(KeyerLoaded(0x60));
}

}  // namespace
