// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>

#include "platform/dos/command_line.h"
#include "platform/dos/console.h"
#include "platform/dos/resident.h"
#include "platform/notice.h"
#include "platform/runtime_folder.h"
#include "platform/screen/terminal_presenter.h"
#include "utility/palvek.h"

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  NameNotices("palvek");
  // A vector folder it may not use (another user's) is said as such, not as a missing keyer;
  // the utility ends with 0 as on every path that is not a Ctrl-Break.
  if (RuntimeFolder().empty()) {
    return 0;
  }
  auto terminal = MakeTerminalPresenter();
  ScreenKit kit(*terminal);
  // After Ctrl-Break the kit has written "^C" on its screen; the terminal the operator gets back
  // shows it too, as a shell would (it is there already when the screen was never taken over).
  kit.OnCtrlBreak([&terminal] {
    const bool drawn = terminal->TakenOver();
    terminal->Close();
    if (drawn) {
      ConsoleWrite("^C\r\n");
    }
    Terminate(255);
  });
  const PalvekEnd end = RunPalvek(kit, ParamStr(1), [](uint8_t softIntNo, ConsoleSink console) {
    return std::make_unique<SoftIntKeyerClient>(softIntNo, std::move(console));
  });
  terminal->Close();
  if (end.MenuFailed)
    std::fputs("palvek: the menu cannot be shown\n", stderr);
  return end.ExitCode;
}
