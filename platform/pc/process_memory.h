// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Locks what the process has mapped (mlockall of the current mappings); false when refused.
bool LockProcessMemory();
