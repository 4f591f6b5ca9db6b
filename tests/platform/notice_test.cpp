// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/notice.h"

#include <gtest/gtest.h>

namespace {

// Captures stderr to check that a notice is formatted like printf, ends in a newline and has a
// name prefix only when one is set.
TEST(NoticeTest, OneLineUnderTheNameTheProgramGives) {
  struct Case {
    const char* Program;
    std::string Line;
  } cases[] = {{nullptr, "COM1 keys /dev/ttyS0\n"},
               {"torba", "torba: COM1 keys /dev/ttyS0\n"},
               {"palvek", "palvek: COM1 keys /dev/ttyS0\n"}};
  for (const Case& c : cases) {
    NameNotices(c.Program);
    testing::internal::CaptureStderr();
    Notice("COM%d keys %s", 1, "/dev/ttyS0");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.Line);
  }
  // The name outlasts the call, so clear it for later tests.
  NameNotices(nullptr);
}

}  // namespace
