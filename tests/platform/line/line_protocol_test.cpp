// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/line_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The expected strings are exact, so the word order, single spaces and the absence of a line end
// are all part of the format.
TEST(LineProtocol, MessagesAreWrittenInTheirOneForm) {
  EXPECT_EQ(FormatLineChange({5, 2604166}, LineDtr | LineRts), "line 5 2604166 DTR=1 RTS=1");
  EXPECT_EQ(FormatLineChange({0, 0}, 0), "line 0 0 DTR=0 RTS=0");
  EXPECT_EQ(FormatLineChange({7, 1}, LineRts), "line 7 1 DTR=0 RTS=1");
  // Inputs are written as the raw bit level, 1 for a set bit, so the idle state shows three ones
  // and RI=0.
  EXPECT_EQ(FormatInputs(LineInputsIdle), "inputs CTS=1 DSR=1 RI=0 DCD=1");
  EXPECT_EQ(FormatInputs(LineRi), "inputs CTS=0 DSR=0 RI=1 DCD=0");
}

TEST(LineProtocol, EveryMessageWrittenReadsBackAsItWas) {
  // Counting from 0 up to LineOutputs covers both outputs in all their combinations, because their
  // bits are the lowest ones.
  for (uint8_t outputs = 0; outputs <= LineOutputs; ++outputs) {
    // The stamps sit at the far ends of their ranges: with outputs 3 the tick is UINT64_MAX - 3
    // and the timeline INT64_MIN + 3. A tick read through a signed type, or either number through
    // a narrower one, would not come back equal.
    const LineStamp sent{UINT64_MAX - outputs, INT64_MIN + outputs};
    LineStamp at;
    // No value of the loop equals 0xFF, so a parser that returned true without storing the outputs
    // would fail the comparison below.
    uint8_t read = 0xFF;
    ASSERT_TRUE(ParseLineChange(FormatLineChange(sent, outputs), &at, &read));
    EXPECT_EQ(at.Tick, sent.Tick);
    EXPECT_EQ(at.TimelineNs, sent.TimelineNs);
    EXPECT_EQ(read, outputs);
  }
  for (int bits = 0; bits < 16; ++bits) {
    // The four inputs are the upper half of the byte: bits = 5 gives 0x50, and 0 to 15 gives every
    // combination.
    const auto inputs = static_cast<uint8_t>(bits << 4);
    // The low bits start set and must come back clear, so the parser has to replace the whole
    // byte, not merge into it.
    uint8_t read = 0x0F;
    ASSERT_TRUE(ParseInputs(FormatInputs(inputs), &read));
    EXPECT_EQ(read, inputs);
  }
}

TEST(LineProtocol, ALineChangeIsReadOnlyWhenItIsExactlyOne) {
  const struct {
    const char* Message;
    bool Read;
  } cases[] = {
      {"line 1 2 DTR=1 RTS=0", true},
      {"  line 1 2\tDTR=1 RTS=0\r\n", true},  // blanks, tabs and a line end around the words
      {"line 1 -2 DTR=1 RTS=0", true},        // the timeline may start before the first tick
      {"", false},
      {"line", false},
      {"line 1 2 DTR=1", false},
      {"line 1 2 DTR=1 RTS=0 CTS=1", false},
      {"lines 1 2 DTR=1 RTS=0", false},
      {"LINE 1 2 DTR=1 RTS=0", false},
      {"line -1 2 DTR=1 RTS=0", false},
      {"line 1x 2 DTR=1 RTS=0", false},
      {"line 1 2.5 DTR=1 RTS=0", false},
      {"line 18446744073709551616 2 DTR=1 RTS=0", false},  // beyond 64 bits
      {"line 1 2 DTR=2 RTS=0", false},
      {"line 1 2 DTR RTS=0", false},
      {"line 1 2 DTR= RTS=0", false},
      {"line 1 2 dtr=1 RTS=0", false},
      {"line 1 2 CTS=1 RTS=0", false},
      {"inputs CTS=1 DSR=1 RI=0 DCD=1", false},
  };
  for (const auto& c : cases) {
    LineStamp at;
    uint8_t outputs = 0;
    // Only the verdict is compared here; the values stored are checked by the round trip above.
    EXPECT_EQ(ParseLineChange(c.Message, &at, &outputs), c.Read) << '"' << c.Message << '"';
  }
}

// Four settings are not enough by themselves: with DTR in the place of DCD the count is right, yet
// the report is refused because an input is missing.
TEST(LineProtocol, InputsAreReadOnlyWhenTheyAreExactlyOneReport) {
  const struct {
    const char* Message;
    bool Read;
  } cases[] = {
      {"inputs CTS=1 DSR=0 RI=0 DCD=1", true},
      {"inputs DCD=1 RI=0 DSR=0 CTS=1\n", true},  // in any order
      {"inputs CTS=1 DSR=0 RI=0", false},
      {"inputs CTS=1 DSR=0 RI=0 DCD=1 DTR=0", false},
      {"inputs CTS=1 DSR=0 RI=0 DTR=1", false},
      {"inputs CTS=1 DSR=0 RI=0 DCD=x", false},
      {"input CTS=1 DSR=0 RI=0 DCD=1", false},
      {"line 1 2 DTR=1 RTS=0", false},
      {"", false},
  };
  for (const auto& c : cases) {
    uint8_t inputs = 0;
    EXPECT_EQ(ParseInputs(c.Message, &inputs), c.Read) << '"' << c.Message << '"';
  }
}

TEST(LineProtocol, AClientsRequestSetsTheInputsItNamesOrNothingAtAll) {
  const struct {
    const char* Request;
    uint8_t Inputs;  // from LineInputsIdle (CTS, DSR, DCD)
    // Null where the request is accepted.
    const char* Error;
  } cases[] = {
      {"", LineInputsIdle, nullptr},
      {"DSR=0", LineCts | LineDcd, nullptr},
      {"DSR=0 DCD=0", LineCts, nullptr},
      {"  RI=1\tCTS=0 \r\n", LineDsr | LineRi | LineDcd, nullptr},
      {"DSR=0 DSR=1", LineInputsIdle, nullptr},  // the last word for a line holds
      {"DSR=0 XYZ=1", LineInputsIdle,
       "not an input setting: XYZ=1 (use CTS, DSR, RI or DCD =0 or =1)"},
      {"DTR=1", LineInputsIdle, "not an input setting: DTR=1 (use CTS, DSR, RI or DCD =0 or =1)"},
      {"dsr=0", LineInputsIdle, "not an input setting: dsr=0 (use CTS, DSR, RI or DCD =0 or =1)"},
      {"DSR=2", LineInputsIdle, "not an input setting: DSR=2 (use CTS, DSR, RI or DCD =0 or =1)"},
      {"DSR", LineInputsIdle, "not an input setting: DSR (use CTS, DSR, RI or DCD =0 or =1)"},
  };
  for (const auto& c : cases) {
    // Each case starts again from idle, so "DSR=0" leaves CTS and DCD, while "DSR=0 XYZ=1" must
    // leave all three although its first setting is valid.
    uint8_t inputs = LineInputsIdle;
    const std::optional<std::string> error = ApplySettings(c.Request, &inputs);
    EXPECT_EQ(inputs, c.Inputs) << '"' << c.Request << '"';
    // Both sides turn "no error" into the same word, so a null Error is never compared or printed
    // as a string.
    EXPECT_EQ(error.value_or("(none)"), c.Error ? c.Error : "(none)") << '"' << c.Request << '"';
  }
}

TEST(LineProtocol, ARequestNamesTheInputsBeforeTheEqualsSign) {
  const struct {
    const char* Request;
    uint8_t Mask;
  } cases[] = {
      {"", 0},
      {"DSR=0 DCD=1", LineDsr | LineDcd},
      {"CTS=1 RI=0", LineCts | LineRi},
      {"DSR", LineDsr},  // named, though not a valid setting
      {"DSR=0 DSR=1", LineDsr},
      {"DTR=1 XYZ=0 dsr=0", 0},
  };
  // A named input counts even when its setting would be refused, as "DSR" alone shows, so a mask
  // that is not zero does not mean ApplySettings accepts the request.
  for (const auto& c : cases) {
    EXPECT_EQ(SettingsMask(c.Request), c.Mask) << '"' << c.Request << '"';
  }
}

}  // namespace
