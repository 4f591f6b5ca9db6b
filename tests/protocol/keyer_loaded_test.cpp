// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/dos/soft_int.h"
#include "platform/local_socket.h"
#include "protocol/keyer_protocol.h"
#include "tests/support/temp_folder.h"

namespace {

// Every test gets a vector folder of its own, removed afterwards.
class Presence : public ::testing::Test {
 protected:
  static std::unique_ptr<InstalledHandler> Hook(uint8_t vector, const HandlerEntry& entry) {
    return SetVector(vector, entry, [](Registers&, InterruptCall&) {});
  }

 protected:
  VectorFolder folder_;
};

TEST_F(Presence, OnlyAHandlerThatBeginsWithTheSignatureCounts) {
  EXPECT_FALSE(KeyerLoaded(0x60)) << "nothing on the vector";

  HandlerEntry almost = HandlerSignature;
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

  HandlerEntry foreign{0xEB, 0x08, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90};
  auto later = Hook(0x60, foreign);
  ASSERT_TRUE(later);
  EXPECT_FALSE(KeyerLoaded(0x60));

  later->Remove(keyerTarget);
  EXPECT_TRUE(KeyerLoaded(0x60));
}

TEST_F(Presence, AHandlerThatDoesNotAnswerIsNeitherAbsentNorLoaded) {
  EXPECT_EQ(FindKeyer(0x60), KeyerPresence::Absent);
  auto keyer = Hook(0x60, HandlerSignature);
  ASSERT_TRUE(keyer);
  EXPECT_EQ(FindKeyer(0x60), KeyerPresence::Loaded);
  keyer.reset();

  // A socket on the vector that takes connections into its queue but never answers them, as a
  // keyer does that has been stopped.
  int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address;
  ASSERT_TRUE(LocalAddress(folder_.Path() + "/int60", &address));
  ASSERT_EQ(bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(silent, 8), 0);
  EXPECT_EQ(FindKeyer(0x60), KeyerPresence::Silent);
  close(silent);
  EXPECT_EQ(FindKeyer(0x60), KeyerPresence::Absent) << "a socket nobody serves is no handler";
}

}  // namespace
