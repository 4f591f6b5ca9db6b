#include <cstdio>

#include "platform/dos/command_line.h"
#include "platform/screen/terminal_presenter.h"
#include "utility/palvek.h"

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  auto terminal = MakeTerminalPresenter();
  ScreenKit kit(*terminal);
  const PalvekEnd end = RunPalvek(kit, ParamStr(1), [](uint8_t softIntNo, ConsoleSink console) {
    return std::make_unique<SoftIntKeyerClient>(softIntNo, std::move(console));
  });
  terminal->Close();
  if (end.MenuFailed)
    std::fputs("palvek: the menu cannot be shown\n", stderr);
  return end.ExitCode;
}
