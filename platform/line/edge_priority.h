// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The threads that put a change on a line (a tty's device thread, the virtual line's server)
// run at real-time priority, just below the machine's clock, when the system allows it, so that
// a busy machine does not hold an edge back behind other work. A process that measures itself
// at normal priority says so first.
void AllowEdgePriority(bool allowed);

// Called by such a thread on itself; false when it runs at normal priority.
bool TakeEdgePriority();
