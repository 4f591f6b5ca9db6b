// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The signals that reach a program on the terminal, as the presenter needs them: SIGINT is a
// Ctrl-Break (kept until the presenter takes it); SIGTERM and SIGHUP end the program at once,
// except while the screen is taken over, when they are kept for the key reader, which gives the
// terminal back before it ends the program with the same signal.
void CatchTerminalSignals();
void SetScreenTakenOver(bool takenOver);

bool InterruptWaiting();
bool TakeInterrupt();  // true once for each SIGINT kept
void DropInterrupt();
int TakeTerminateSignal();  // the signal kept, or 0
