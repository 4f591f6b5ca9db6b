// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual line's protocol lines, both ways: a message that parses formats back to one that
// parses to the same values, and a request changes only the inputs it names, or nothing.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/line/line_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte: the inputs a request starts from.
  const uint8_t start = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  LineStamp at;
  uint8_t outputs = 0;
  if (ParseLineChange(text, &at, &outputs)) {
    FUZZ_CHECK((outputs & ~LineOutputs) == 0);
    LineStamp again;
    uint8_t outputsAgain = 0;
    FUZZ_CHECK(ParseLineChange(FormatLineChange(at, outputs), &again, &outputsAgain));
    FUZZ_CHECK(again.Tick == at.Tick && again.TimelineNs == at.TimelineNs);
    FUZZ_CHECK(outputsAgain == outputs);
  }

  uint8_t inputs = 0;
  if (ParseInputs(text, &inputs)) {
    FUZZ_CHECK((inputs & ~LineInputs) == 0);
    uint8_t inputsAgain = 0;
    FUZZ_CHECK(ParseInputs(FormatInputs(inputs), &inputsAgain) && inputsAgain == inputs);
  }

  uint8_t applied = start;
  if (ApplySettings(text, &applied)) {
    FUZZ_CHECK(applied == start);  // refused: nothing changes
  } else {
    const uint8_t named = SettingsMask(text);
    FUZZ_CHECK((named & ~LineInputs) == 0);
    FUZZ_CHECK(((applied ^ start) & ~named) == 0);
  }
  return 0;
}
