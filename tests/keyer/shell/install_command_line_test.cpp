// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/install_command_line.h"

#include <gtest/gtest.h>

namespace {

using Params = std::vector<std::string>;

// The number and its spelling count separately: "2" alone gives port 2, while "02", "+2" and "$2"
// are accepted yet give port 1. Trailing characters refuse the whole parameter, so "2abc" does not
// pass as 2.
TEST(InstallCommandLine, ComPortIsReadFromTheFirstTwoCharacters) {
  struct Case {
    const char* First;
    int Port;  // 0 = refused
  } cases[] = {
      {"1", 1},  {"01", 1}, {"2", 2},   {"02", 1}, {"+2", 1},   {"$2", 1},
      {"+1", 1}, {"12", 0}, {"123", 0}, {"3", 0},  {"1x", 0},   {"0", 0},
      {"-1", 0}, {"x", 0},  {"$", 0},   {"", 0},   {"2abc", 0}, {"10", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.First);
    EXPECT_EQ(ComPortNamed(c.First), c.Port);
    InstallCommandLine read = ReadInstallCommandLine({c.First});
    if (c.Port == 0) {
      EXPECT_EQ(read.Fault, CommandLineFault::BadComPort);
    } else {
      EXPECT_EQ(read.Fault, CommandLineFault::None);
      EXPECT_EQ(read.Settings.Com2Tables, c.Port == 2);
    }
  }
  // The port has no default, so an empty line gets the same fault as a wrong port.
  EXPECT_EQ(ReadInstallCommandLine({}).Fault, CommandLineFault::BadComPort);
}

// Parameters two to four are compared as text, not as numbers: "00", "+0" and "0x" leave a feature
// on, and so does a missing parameter. In {"1", "1", "0"} only the third is exactly "0", so only
// the paddle goes off.
TEST(InstallCommandLine, OnlyExactlyZeroSwitchesAFeatureOff) {
  struct Case {
    Params Line;
    bool Monitor, Paddle, Iambic;
  } cases[] = {
      {{"1"}, true, true, true},
      {{"1", "0"}, false, true, true},
      {{"1", "1", "0"}, true, false, true},
      {{"1", "x", "1", "0"}, true, true, false},
      {{"1", "00", "+0", "0x"}, true, true, true},
      {{"1", "0", "0", "0"}, false, false, false},
  };
  for (const Case& c : cases) {
    InstallCommandLine read = ReadInstallCommandLine(c.Line);
    ASSERT_EQ(read.Fault, CommandLineFault::None);
    EXPECT_EQ(read.Settings.MonitorOn, c.Monitor);
    EXPECT_EQ(read.Settings.PaddleOn, c.Paddle);
    EXPECT_EQ(read.Settings.IambicOn, c.Iambic);
  }
}

// Accepted numbers run from 96 to 255, in decimal or after "$" in hex of either case. The far-off
// values guard against a result cut to one byte: -160 would become 96, $FFFF 255 and 99999 159,
// all inside the range.
TEST(InstallCommandLine, InterruptNumberIsTestedBeforeTheComPort) {
  struct Case {
    const char* Interrupt;
    int Number;  // 0 = refused
  } cases[] = {
      {"96", 96},  {"$60", 96}, {"$ff", 255}, {"$FF", 255}, {"255", 255},
      {"+97", 97}, {"95", 0},   {"256", 0},   {"$100", 0},  {"-1", 0},
      {"9x", 0},   {"$", 0},    {"$FFFF", 0}, {"-160", 0},  {"99999", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Interrupt);
    // The leading parameters are all valid, so a fault here can only come from the fifth.
    InstallCommandLine read = ReadInstallCommandLine({"1", "1", "1", "1", c.Interrupt});
    if (c.Number == 0) {
      EXPECT_EQ(read.Fault, CommandLineFault::BadInterrupt);
      EXPECT_EQ(ReadInstallCommandLine({"9", "1", "1", "1", c.Interrupt}).Fault,
                CommandLineFault::BadInterrupt)
          << "even with a bad COM port";
    } else {
      EXPECT_EQ(read.Fault, CommandLineFault::None);
      EXPECT_EQ(read.Settings.SoftIntNo, c.Number);
    }
  }
  // Without a fifth parameter the built-in 60h stays; a sixth is never read.
  EXPECT_EQ(ReadInstallCommandLine({"1", "1", "1", "1"}).Settings.SoftIntNo, 0x60);
  EXPECT_EQ(ReadInstallCommandLine({"1", "1", "1", "1", "$61", "junk"}).Settings.SoftIntNo, 0x61);
}

}  // namespace
