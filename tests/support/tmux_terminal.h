// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

struct TerminalSize {
  int Columns = 80, Rows = 25;
};

// A terminal as a person meets it: a tmux server of the test's own with one pane (80 x 25 unless
// told otherwise) that runs a shell command line. Keys go in with send-keys, the screen comes
// back with capture-pane, and every wait polls the screen until it shows what is expected.
class TmuxTerminal {
 public:
  // A terminal of the given size and TERM (empty: tmux's own). The command line runs under
  // sh; when it ends the pane waits for a line of input, so the screen stays as it was left.
  explicit TmuxTerminal(TerminalSize size = {}, const std::string& term = "");
  ~TmuxTerminal();
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  void Start(const std::string& shellCommand);
  // tmux key names separated by blanks ("Down Enter", "C-c") or literal words.
  void Keys(const std::string& keys);
  std::string Screen(bool colours = false);
  // Any other tmux command on this terminal's server, with its output.
  std::string Run(const std::string& arguments);

  bool WaitFor(const std::string& text);   // until the screen shows text
  bool WaitGone(const std::string& text);  // until it does not
  // Keys, then the wait for what they bring on the screen; a failure shows the screen.
  void KeysThen(const std::string& keys, const std::string& shown);

 private:
  TempFolder folder_{"torba-tmux"};
  std::string tmux_;
  TerminalSize size_;
  std::string term_;
};

// The output of a shell command line.
std::string CommandOutput(const std::string& command);
// A text cut into its lines.
std::vector<std::string> Lines(const std::string& text);
// text in single quotes for sh.
std::string ShellQuote(const std::string& text);
