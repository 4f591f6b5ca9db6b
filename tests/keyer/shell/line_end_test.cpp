// SPDX-License-Identifier: GPL-3.0-or-later
// The other end of the virtual line when the keyer ends without closing it in order.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/support/child_process.h"
#include "torba_process.h"

namespace {

TEST(LineEnd, TorbaLineSaysTheLinesAreDownWhenTheKeyerIsKilled) {
  VectorFolder folder;
  TorbaProcess install(folder.Path(), {"1"});
  ASSERT_EQ(install.Wait(Bound), 0) << install.Err();
  const pid_t keyer = VectorOwner(folder.Path(), 0x60);
  ASSERT_GT(keyer, 0);

  ChildProcess line({TORBA_LINE_PROGRAM, "1", "--hold"}, EnvironmentWith({}));
  EXPECT_TRUE(line.WaitFor(ChildProcess::Stream::Out, "line ")) << line.Err();
  kill(keyer, SIGKILL);
  EXPECT_EQ(line.Wait(Bound), 0);
  EXPECT_TRUE(line.Out().ends_with("\nend DTR=0 RTS=0 (the keyer closed the line)\n"))
      << line.Out();
}

}  // namespace
