// SPDX-License-Identifier: GPL-3.0-or-later
// The installer's command tail and its numbers. The input is the program's arguments, split at
// NUL bytes. Parameters are runs of characters above 20h; what the installer takes from them
// obeys its ranges.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "keyer/shell/install_command_line.h"
#include "platform/dos/command_line.h"

namespace {

// A number as the run time writes it, read back.
void CheckNumber(const std::string& text) {
  int16_t value = 0;
  if (!StrToInt(text, value)) {
    return;
  }
  int16_t again = 0;
  FUZZ_CHECK(StrToInt(std::to_string(value), again) && again == value);
  FUZZ_CHECK(!text.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments{"torba"};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  arguments.push_back(word);
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  SetCommandLine(static_cast<int>(arguments.size()), argv.data());

  std::vector<std::string> params;
  for (int n = 1; n <= ParamCount(); ++n) {
    std::string param = ParamStr(n);
    FUZZ_CHECK(!param.empty());
    for (char c : param) {
      FUZZ_CHECK(static_cast<uint8_t>(c) > 0x20);
    }
    CheckNumber(param);
    if (n <= 5) {
      params.push_back(param);
    }
  }
  FUZZ_CHECK(ParamStr(ParamCount() + 1).empty());

  InstallCommandLine line = ReadInstallCommandLine(params);
  const int port = ComPortNamed(params.empty() ? std::string() : params[0]);
  FUZZ_CHECK(port >= 0 && port <= 2);
  if (line.Fault == CommandLineFault::None) {
    FUZZ_CHECK(line.Settings.SoftIntNo >= 0x60);
    FUZZ_CHECK(port != 0);
    FUZZ_CHECK(line.Settings.Com2Tables == (port == 2));
  } else if (line.Fault == CommandLineFault::BadComPort) {
    FUZZ_CHECK(port == 0);
  }
  return 0;
}
