// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The clock bench's matrix: the keyer's tick on each stepping and line, beside the platform's
// floors, idle and sending, at normal priority and with SCHED_FIFO on busy cores.

void RunMatrix(bool realTime, int seconds);
