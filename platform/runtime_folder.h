// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The per-user folder that holds the software-interrupt vectors and the virtual serial lines:
// $TORBA_VECTORS when set (tests keep apart that way), else $XDG_RUNTIME_DIR/torba, else
// /tmp/torba-<uid>. It is created with mode 0700 when missing; a folder that belongs to another
// user or is open to others is refused. Empty on failure, with the reason in one notice (once
// for as long as the same folder is refused).
std::string RuntimeFolder();
