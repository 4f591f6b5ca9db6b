// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "tests/platform/dos/process_support.h"

namespace {

// What a child writes through the console when its standard output is fd.
std::string WrittenTo(int readEnd, int writeEnd) {
  std::fflush(stdout);  // what the test program wrote so far is not the child's to write again
  pid_t child = fork();
  if (child == 0) {
    close(readEnd);
    dup2(writeEnd, STDOUT_FILENO);
    ConsoleWrite("a");
    HighVideo();
    ConsoleWriteLine("b");
    LowVideo();
    ConsoleWrite("c");
    _exit(0);
  }
  close(writeEnd);
  std::string text;
  char buffer[256];
  // A terminal's master reports an error, not end of file, once the child has closed its side.
  while (WaitReadable(readEnd)) {
    ssize_t count = read(readEnd, buffer, sizeof(buffer));
    if (count <= 0) {
      break;
    }
    text.append(buffer, static_cast<size_t>(count));
  }
  waitpid(child, nullptr, 0);
  close(readEnd);
  return text;
}

TEST(Console, IntensityReachesTerminalsOnly) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(WrittenTo(ends[0], ends[1]), "ab\r\nc");

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  std::string shown = WrittenTo(master, terminal);
  EXPECT_NE(shown.find("a\x1b[1mb"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\x1b[22mc"), std::string::npos) << shown;
}

}  // namespace
