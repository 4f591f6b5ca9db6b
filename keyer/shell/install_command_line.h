// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The installer's command line: TORBA X {M} {P} {S} {I}, taken by position.

#include <string>
#include <vector>

#include "keyer/engine/keyer_state.h"

enum class CommandLineFault {
  None,
  BadInterrupt,  // I present and not an integer 96..255
  BadComPort,    // X missing, or its first two characters not 1 or 2
};

struct InstallCommandLine {
  InstallSettings Settings;
  CommandLineFault Fault = CommandLineFault::None;
};

// Reads the parameters (the first five count; the rest are ignored). The interrupt number is
// tested before the COM port, so a bad I wins over a bad X.
InstallCommandLine ReadInstallCommandLine(const std::vector<std::string>& params);

// The port a first start with this first parameter keys: 2 only for exactly "2", 1 for any
// other accepted value ("1", "01", "02", "+2", "$2" ...), 0 when the parameter is refused.
int ComPortNamed(const std::string& first);
