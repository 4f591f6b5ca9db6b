// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/net_settings.h"

int16_t WpmToSpeedDivisor(int wpm) {
  if (wpm < NetMinWpm) {
    wpm = NetMinWpm;
  } else if (wpm > NetMaxWpm) {
    wpm = NetMaxWpm;
  }
  // round(4608 / (10 wpm)); 4608 / 5 is not a whole number, so there are no halves.
  return static_cast<int16_t>((4608 + 5 * wpm) / (10 * wpm));
}

int SpeedDivisorToWpm(int16_t divisor) {
  if (divisor < 1) {
    divisor = 1;
  }
  int wpm = (4608 + 5 * divisor) / (10 * divisor);
  if (wpm < NetMinWpm) {
    wpm = NetMinWpm;
  } else if (wpm > NetMaxWpm) {
    wpm = NetMaxWpm;
  }
  return wpm;
}

int WeightUnits(int weight) {
  return weight >= 0 ? (weight + 10) / 20 : -((-weight + 10) / 20);
}
