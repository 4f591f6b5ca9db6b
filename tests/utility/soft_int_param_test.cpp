// SPDX-License-Identifier: GPL-3.0-or-later
#include "utility/soft_int_param.h"

#include <gtest/gtest.h>

namespace {

// Each row goes through ReadSoftIntParam, and both the verdict and the output variable are
// checked. The row "-160" guards the order of steps: cut to a byte it would become 96, so the
// range has to be tested on the full number.
TEST(SoftIntParam, AcceptsDecimalAndDollarHexFrom96To255) {
  const struct {
    const char* Param;
    bool Accepted;
    uint8_t SoftIntNo;
  } cases[] = {
      {"", true, 0x60},    {"97", true, 0x61},  {"$61", true, 0x61}, {"$ff", true, 0xFF},
      {"255", true, 0xFF}, {"96", true, 0x60},  {"+96", true, 0x60}, {"60", false, 0},
      {"95", false, 0},    {"$5F", false, 0},   {"256", false, 0},   {"$100", false, 0},
      {"-1", false, 0},    {"abc", false, 0},   {"$", false, 0},     {"97x", false, 0},
      {"-160", false, 0},  {"99999", false, 0},
  };
  for (const auto& c : cases) {
    // 0x42 is 66, below the accepted range, so a refused text that still wrote a number would
    // show.
    uint8_t softIntNo = 0x42;
    EXPECT_EQ(ReadSoftIntParam(c.Param, softIntNo), c.Accepted) << '"' << c.Param << '"';
    EXPECT_EQ(softIntNo, c.Accepted ? c.SoftIntNo : 0x42) << '"' << c.Param << '"';
  }
}

}  // namespace
