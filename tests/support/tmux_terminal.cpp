// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/tmux_terminal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/wait.h"

std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t count;
    // Reads until the command closes its output, so a command that stays running blocks the
    // caller.
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      out.append(buffer, count);
    }
    pclose(pipe);
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final line end adds no empty line: "a\n\nb\n" gives "a", "" and "b".
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

TmuxTerminal::TmuxTerminal(TerminalSize size, const std::string& term) : size_(size), term_(term) {
  const std::string config = folder_.Path() + "/tmux.conf";
  std::ofstream(config) << "set -g status off\n";  // every row for the program
  tmux_ = "tmux -S " + folder_.Path() + "/socket -f " + config;
}

TmuxTerminal::~TmuxTerminal() {
  // This runs before folder_ is destroyed, so the socket is still there to reach the server
  // through.
  Run("kill-server");
}

void TmuxTerminal::Start(const std::string& shellCommand) {
  const std::string environment = term_.empty() ? "" : "env TERM=" + term_ + " LANG=C.UTF-8 ";
  // The command is quoted twice because two shells read it: the one behind popen strips the outer
  // quotes, the pane's shell the inner ones, and sh -c gets it unchanged.
  Run("new-session -d -s test -x " + std::to_string(size_.Columns) + " -y " +
      std::to_string(size_.Rows) + " " +
      ShellQuote(environment + "sh -c " + ShellQuote(shellCommand + "; read done")));
}

void TmuxTerminal::Keys(const std::string& keys) {
  Run("send-keys -t test " + keys);
}

std::string TmuxTerminal::Screen(bool colours) {
  return Run(std::string("capture-pane -p") + (colours ? " -e" : "") + " -t test");
}

std::string TmuxTerminal::Run(const std::string& arguments) {
  // A tmux command that fails gives an empty string or whatever it had printed; its error text is
  // dropped.
  return CommandOutput(tmux_ + " " + arguments + " 2>/dev/null");
}

bool TmuxTerminal::WaitFor(const std::string& text) {
  return WaitUntil([&] { return Screen().find(text) != std::string::npos; });
}

bool TmuxTerminal::WaitGone(const std::string& text) {
  return WaitUntil([&] { return Screen().find(text) == std::string::npos; });
}

void TmuxTerminal::KeysThen(const std::string& keys, const std::string& shown) {
  Keys(keys);
  // EXPECT lets the test go on after a miss.
  EXPECT_TRUE(WaitFor(shown)) << "after " << keys << ":\n" << Screen();
}
