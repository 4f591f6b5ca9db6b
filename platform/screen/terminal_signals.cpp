// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/terminal_signals.h"

#include <atomic>
#include <csignal>

namespace {

// Handlers only leave a flag or signal number here for later polling, and SIGINTs arriving before
// a take merge into one. Taking uses an exchange, so a signal landing between the read and the
// reset is not lost.
std::atomic<bool> interruptSignal{false};
std::atomic<int> terminateSignal{0};
std::atomic<bool> screenTakenOver{false};

extern "C" void OnInterrupt(int) {
  interruptSignal = true;
}

extern "C" void OnTerminate(int signal) {
  if (screenTakenOver) {
    terminateSignal = signal;
  } else {
    // With this handler still installed, the raised signal would come back here.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
}

}  // namespace

void CatchTerminalSignals() {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnTerminate);
  std::signal(SIGHUP, OnTerminate);
}

void SetScreenTakenOver(bool takenOver) {
  screenTakenOver = takenOver;
}

bool InterruptWaiting() {
  return interruptSignal;
}

bool TakeInterrupt() {
  return interruptSignal.exchange(false);
}

void DropInterrupt() {
  interruptSignal = false;
}

int TakeTerminateSignal() {
  return terminateSignal.exchange(0);
}
