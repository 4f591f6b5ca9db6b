// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/install_command_line.h"

#include "platform/dos/command_line.h"

namespace {

// Positions count from 1, as on the command line, so 0 must not be passed; a parameter left out
// reads as an empty string.
std::string Param(const std::vector<std::string>& params, size_t position) {
  return position <= params.size() ? params[position - 1] : std::string();
}

}  // namespace

int ComPortNamed(const std::string& first) {
  // Only the first two characters are read as the number (123 is read as 12).
  int16_t number = 0;
  if (!StrToInt(first.substr(0, 2), number) || (number != 1 && number != 2)) {
    return 0;
  }
  // Compares the whole text, not the number just read: "02" passes the check above as 2 but still
  // selects port 1.
  return first == "2" ? 2 : 1;
}

InstallCommandLine ReadInstallCommandLine(const std::vector<std::string>& params) {
  InstallCommandLine result;
  InstallSettings& settings = result.Settings;
  // Only an exact "0" switches one of these three off; a missing parameter or any other text
  // leaves it on.
  settings.MonitorOn = Param(params, 2) != "0";
  settings.PaddleOn = Param(params, 3) != "0";
  settings.IambicOn = Param(params, 4) != "0";

  const std::string interrupt = Param(params, 5);
  if (!interrupt.empty()) {
    int16_t number = 0;
    // Compared as an unsigned 16-bit number, so -1 is 65535 and refused.
    const bool read = StrToInt(interrupt, number);
    const uint16_t value = static_cast<uint16_t>(number);
    if (!read || value < 96 || value > 255) {
      // The switches are already filled in here but the port is not, so callers test Fault before
      // using Settings.
      result.Fault = CommandLineFault::BadInterrupt;
      return result;
    }
    settings.SoftIntNo = static_cast<uint8_t>(value);
  }

  const int port = ComPortNamed(Param(params, 1));
  if (port == 0) {
    result.Fault = CommandLineFault::BadComPort;
    return result;
  }
  settings.Com2Tables = port == 2;
  return result;
}
