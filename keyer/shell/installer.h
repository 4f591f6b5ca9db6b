// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keyer program: installs the resident keyer from the command line, or re-arms the keyer
// that is already resident. Returns only when nothing stays resident, with the exit code.
int RunInstaller();
