// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/engine/message_loader.h"

#include "keyer/engine/encoder.h"
#include "keyer/engine/timebase.h"

namespace {

// Turns the handed-over text into an element list and, when the text holds a beacon mark, into a
// pause after which it is sent again. LoadMessage trims a copy in WorkText, cuts SendText from it
// and gets the pause from ReadBeaconNumber. RunBeaconTimer then counts that pause on ticks with no
// list playing and sets LoadPending to ask for the next pass.
template <int Capacity>
void TrimTrailingSpaces(KeyerText<Capacity>& text) {
  while (text.Length > 0 && text.Chars[text.Length - 1] == ' ') {
    --text.Length;
  }
}

int HexDigit(uint8_t character) {
  if (character >= '0' && character <= '9') {
    return character - '0';
  }
  if (character >= 'A' && character <= 'F') {
    return character - 'A' + 10;
  }
  if (character >= 'a' && character <= 'f') {
    return character - 'a' + 10;
  }
  return -1;
}

}  // namespace

int32_t ReadBeaconNumber(const uint8_t* chars, int length) {
  int position = 0;
  while (position < length && chars[position] == ' ') {
    ++position;
  }
  bool negative = false;
  if (position < length && (chars[position] == '+' || chars[position] == '-')) {
    negative = chars[position] == '-';
    ++position;
  }
  // The sign must stand before the "$": "-$10" reads as -16, while "$-10" reads as 0.
  const bool hex = position < length && chars[position] == '$';
  if (hex) {
    ++position;
  }
  if (position == length) {
    return 0;
  }
  // Hexadecimal takes any 32-bit pattern; decimal its magnitude up to 2^31 (for -2147483648).
  const uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
  const int base = hex ? 16 : 10;
  uint64_t value = 0;
  for (; position < length; ++position) {
    const int digit = HexDigit(chars[position]);
    // HexDigit also accepts A to F in decimal, so the base check is what rejects "1A".
    if (digit < 0 || digit >= base) {
      return 0;
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Checking after each digit keeps the 64-bit value from overflowing, however many digits
    // follow.
    if (value > limit) {
      return 0;
    }
  }
  const uint32_t pattern = static_cast<uint32_t>(value);
  // Negating as unsigned keeps the lowest value defined: 0 - 80000000h is 80000000h again, which
  // is -2147483648.
  return static_cast<int32_t>(negative ? 0u - pattern : pattern);
}

void LoadMessage(KeyerState& state) {
  const int length = state.InputText.Length < 80 ? state.InputText.Length : 80;
  state.WorkText.Length = static_cast<uint8_t>(length);
  for (int position = 0; position < length; ++position) {
    state.WorkText.Chars[position] = state.InputText.Chars[position];
  }
  TrimTrailingSpaces(state.WorkText);

  int mark = 0;  // position of the first "@" counted from 1, 0 when there is none
  for (int position = 0; position < state.WorkText.Length; ++position) {
    if (state.WorkText.Chars[position] == BeaconMark) {
      mark = position + 1;
      break;
    }
  }

  // For "TEST @5" the mark is 6, so "TEST " goes to SendText and the number starts at index 6; 5
  // seconds become 9620 ticks.
  const int sendLength = mark > 0 ? mark - 1 : state.WorkText.Length;
  state.SendText.Length = static_cast<uint8_t>(sendLength);
  for (int position = 0; position < sendLength; ++position) {
    state.SendText.Chars[position] = state.WorkText.Chars[position];
  }

  if (mark > 0) {
    const int32_t seconds =
        state.WorkText.Length > mark
            ? ReadBeaconNumber(state.WorkText.Chars + mark, state.WorkText.Length - mark)
            : 0;
    // The product keeps its low 32 bits, as two's-complement arithmetic gives it.
    state.RepeatTicks = static_cast<int32_t>(static_cast<uint32_t>(seconds) *
                                             static_cast<uint32_t>(BeaconTicksPerSecond));
    state.RepeatOn = 1;
    state.RepeatCount = 0;
  } else {
    state.RepeatOn = 0;
  }

  // Spaces between the text and the mark were not at the end of WorkText, so they are trimmed
  // here.
  TrimTrailingSpaces(state.SendText);
  if (state.SendText.Length > 0) {
    EncodeText(state.SendText, state.ElementList);
  } else {
    state.ElementList[0] = 0;
    state.LoadPending = 0;
    state.ElementIndex = 0;
  }
}

void RunBeaconTimer(KeyerState& state, PortIo& io) {
  if (state.RepeatOn == 0 || state.ElementIndex != 0) {
    return;
  }
  if (state.RepeatCount >= state.RepeatTicks) {
    state.LoadPending = 1;
    state.RepeatCount = 0;
    // With a pause of zero or less this branch runs on every idle tick; clearing SendLead each
    // time would keep the lead from ever ending.
    if (state.RepeatTicks > 0) {
      state.SendLead = 0;
    }
    WriteLines(state, io, McrPtt);
  } else if (state.LoadPending == 0) {
    // The pause stands still during the PTT lead, so a pause shorter than the lead cannot fall due
    // again and restart it.
    state.RepeatCount = state.RepeatCount + 1;
  }
}
