// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "platform/screen/screen_device.h"

// The screen device of the programs: the video buffer drawn on the terminal (ncursesw) and keys
// read from it as BIOS words. It takes over the terminal at the first Show or key read; console
// text before that goes to standard output as ordinary lines. The terminal comes back when the
// program ends, also after Ctrl-Break or SIGTERM/SIGHUP.
std::unique_ptr<ScreenDevice> MakeTerminalPresenter();
