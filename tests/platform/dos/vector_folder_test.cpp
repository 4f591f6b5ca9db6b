// SPDX-License-Identifier: GPL-3.0-or-later
// Vectors in the folder: the presence test, setting and removing a handler, names left behind.
#include "platform/dos/vector_folder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "tests/platform/dos/test_handler.h"

namespace {

// Both handlers run in processes of their own, so the entry bytes read here come from another
// process. The two entries differ, which shows that each vector answers with its own.
TEST_F(SoftIntTest, PresenceTestReadsTheEntryBytesAndIssuesNoCall) {
  HandlerProcess keyer = StartTestHandler(0x60, Signature);
  HandlerProcess other = StartTestHandler(0x61, OtherEntry);
  ASSERT_TRUE(keyer.Ready());
  ASSERT_TRUE(other.Ready());

  HandlerEntry bytes{};
  EXPECT_TRUE(GetVector(0x60).ReadEntry(bytes));
  EXPECT_EQ(bytes, Signature);
  EXPECT_TRUE(GetVector(0x61).ReadEntry(bytes));
  EXPECT_EQ(bytes, OtherEntry);

  // Two presence tests (and the lookups) before: this call is the first one the handler serves.
  CallResult count = CallVector(0x60, WithAh(CountCalls));
  EXPECT_TRUE(count.Answered);
  // TestHandler adds one before it looks at AH, so CountCalls answers 1 on the first call. A
  // presence test that issued a call would make this 2 or more.
  EXPECT_EQ(count.Regs.Ax, 1);

  VectorTarget empty = GetVector(0x62);
  EXPECT_TRUE(empty.IsNull());
  // A known value goes in first, so that the check after the failed read can tell an untouched
  // buffer from a cleared one.
  bytes = OtherEntry;
  EXPECT_FALSE(empty.ReadEntry(bytes));
  EXPECT_EQ(bytes, OtherEntry);
  EXPECT_TRUE(GetVector(0x10).IsNull()) << "vectors below 60h are the machine's own";
}

TEST_F(SoftIntTest, RemovingAHandlerGivesItsVectorBackOrLeavesALaterOneInPlace) {
  HandlerEntry first = {'F', 'I', 'R', 'S', 'T'};
  HandlerEntry second = {'S', 'E', 'C', 'O', 'N', 'D'};
  HandlerEntry third = {'T', 'H', 'I', 'R', 'D'};
  auto noop = [](Registers&, InterruptCall&) {};
  HandlerEntry bytes{};

  auto one = SetVector(0x60, first, noop);
  ASSERT_TRUE(one);
  // The first handler's target has to be fetched before the second is set, because from then on a
  // lookup of 60h finds the second.
  VectorTarget previous = GetVector(0x60);
  auto two = SetVector(0x60, second, noop);
  ASSERT_TRUE(GetVector(0x60).ReadEntry(bytes));
  EXPECT_EQ(bytes, second);
  two->Remove(previous);
  // A repeated removal must change nothing: the vector still reads FIRST afterwards.
  two->Remove(previous);
  ASSERT_TRUE(GetVector(0x60).ReadEntry(bytes));
  EXPECT_EQ(bytes, first);

  auto three = SetVector(0x60, third, noop);
  // The older handler goes while a newer one holds the vector, and its removal must not take the
  // newer one's name away. Once the newer goes too, there is nothing to fall back to and the
  // vector is null.
  one.reset();
  ASSERT_TRUE(GetVector(0x60).ReadEntry(bytes));
  EXPECT_EQ(bytes, third);
  three.reset();
  EXPECT_TRUE(GetVector(0x60).IsNull());
  EXPECT_FALSE(SetVector(0x0C, first, noop)) << "IRQ vectors are not set this way";
}

TEST_F(SoftIntTest, NamesLeftByEndedProcessesAreClearedWhenAVectorIsSet) {
  pid_t gone = fork();
  if (gone == 0) {
    _exit(0);
  }
  // An ended child keeps its process id until it is reaped, so without this wait the id could
  // still pass for a living process.
  waitpid(gone, nullptr, 0);
  std::string stale = folder_.Path() + "/.old-60-" + std::to_string(gone) + "-0";
  // The parent is alive but is not this process, so this name shows that the names of other living
  // processes are kept too.
  std::string live = folder_.Path() + "/.old-60-" + std::to_string(getppid()) + "-0";
  for (const std::string& name : {stale, live}) {
    close(open(name.c_str(), O_CREAT | O_WRONLY, 0600));
  }
  auto handler = SetVector(0x60, Signature, [](Registers&, InterruptCall&) {});
  ASSERT_TRUE(handler);
  EXPECT_NE(access(stale.c_str(), F_OK), 0);
  EXPECT_EQ(access(live.c_str(), F_OK), 0);
}

TEST(VectorFolder, EachVectorIsASocketNamedByItsNumber) {
  const struct {
    uint8_t Vector;
    const char* Name;
  } cases[] = {{0x60, "/f/int60"}, {0xFF, "/f/intFF"}, {0x0A, "/f/int0A"}};
  for (const auto& c : cases) {
    EXPECT_EQ(VectorPath("/f", c.Vector), c.Name);
  }
  const std::string prefix = "/f/.old-6A-" + std::to_string(getpid()) + "-";
  const std::string first = PrivatePath("/f", "old", 0x6A);
  const std::string second = PrivatePath("/f", "old", 0x6A);
  // Only the part up to the last dash is predictable; the number after it is what makes two names
  // differ.
  EXPECT_EQ(first.substr(0, prefix.size()), prefix);
  EXPECT_NE(first, second) << "every private name is new";
}

TEST(VectorFolder, OnlyPrivateNamesOfEndedProcessesAreRemoved) {
  TempFolder folder;
  pid_t gone = fork();
  if (gone == 0) {
    _exit(0);
  }
  waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), mine = std::to_string(getpid());
  const struct {
    std::string Name;
    bool Removed;
  } cases[] = {
      {".old-60-" + dead + "-0", true},
      {".new-7F-" + dead + "-12", true},
      {".back-FF-" + dead + "-3", true},
      {".old-60-" + mine + "-0", false},  // this process's own
      {".old-60-" + dead, false},         // not a private name: no number after the process
      {".OLD-60-" + dead + "-0", false},
      {"int60", false},
      {"notes", false},
  };
  for (const auto& c : cases) {
    close(open((folder.Path() + "/" + c.Name).c_str(), O_CREAT | O_WRONLY, 0600));
  }
  RemoveStaleNames(folder.Path());
  for (const auto& c : cases) {
    EXPECT_EQ(!std::filesystem::exists(folder.Path() + "/" + c.Name), c.Removed) << c.Name;
  }
}

}  // namespace
