// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The status report an installed keyer writes, line by line as it writes them (CR LF).
inline const std::string StatusReportLastLine =
    "Running DRONISAL or PALVEK can change default setings\r\n";
// With the built-in settings (torba 1).
inline const std::string DefaultStatusReport =
    "CWPORT = COM1:\r\n"
    "Speaker monitor enabled\r\n"
    "Paddle interface enabled\r\n"
    "Iambic keying enabled\r\n"
    "PTT Delay= 52ms   VoxDelay=260ms\r\n"
    "Soft Interrupt 96\r\n" +
    StatusReportLastLine;

// Text as a terminal shows it: the line ends without their CR.
inline std::string AsOnScreen(std::string text) {
  std::erase(text, '\r');
  return text;
}
