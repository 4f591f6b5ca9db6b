// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/console.h"

#include <unistd.h>

#include <cstdio>

namespace {

void Put(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void ConsoleWrite(std::string_view text) {
  Put(text);
}

void ConsoleWriteLine(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  Put("\r\n");
}

// Bold and normal intensity: only a terminal understands them; a file or pipe gets the plain text.
void HighVideo() {
  if (isatty(STDOUT_FILENO)) {
    Put("\x1b[1m");
  }
}

void LowVideo() {
  if (isatty(STDOUT_FILENO)) {
    Put("\x1b[22m");
  }
}
