// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/installer.h"
#include "platform/dos/command_line.h"
#include "platform/dos/resident.h"
#include "platform/notice.h"
#include "platform/pc/machine.h"

int main(int argc, char** argv) {
  // Before any thread and any output: the shell gets its exit code when the keyer is resident.
  NameNotices("torba");
  PrepareResident();
  PrepareMemoryLocking();
  SetCommandLine(argc, argv);
  return RunInstaller();
}
