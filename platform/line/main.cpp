// SPDX-License-Identifier: GPL-3.0-or-later
// torba-line: the other end of a keyer's virtual line, for hams and tests. It prints every
// message of the line (DTR/RTS changes with their tick, and the inputs) on standard output, one
// line each, and sends the input settings given as arguments and then each line typed on
// standard input. What it set holds until it ends: at the end of its input (as nc does), unless
// --hold keeps it on the line until the keyer ends or a signal does.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/line/line_client.h"
#include "platform/line/line_monitor.h"
#include "platform/line/line_protocol.h"
#include "platform/notice.h"

namespace {

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: torba-line [1|2] [--once | --monitor | --hold] [NAME=0|1 ...]\n"
               "       torba-line --help | --version\n"
               "  NAME is CTS, DSR, RI or DCD; DSR=0 closes the dot contact, DCD=0 the dash.\n"
               "  Each line typed on standard input is sent as well; settings hold until its\n"
               "  end, or with --hold until the keyer ends. --once prints the lines and exits.\n"
               "  --monitor shows what is keyed as text, one line per transmission.\n");
}

void Print(const LineChange& change) {
  std::printf("%s\n", FormatLineChange(change.At, change.Outputs).c_str());
}

// The line has ended with its keyer: whatever the last change said, DTR and RTS are down now, as
// when a tty is closed.
int SayEnd() {
  std::printf("end DTR=0 RTS=0 (the keyer closed the line)\n");
  return 0;
}

struct Options {
  int Com = 1;
  bool Once = false;
  bool Monitor = false;
  bool Hold = false;
  std::string Settings;
};

// The options from the command line; an exit status where the program ends here.
std::optional<int> ReadOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "1" || argument == "2") {
      options.Com = argument[0] - '0';
    } else if (argument == "--once") {
      options.Once = true;
    } else if (argument == "--monitor") {
      options.Monitor = true;
    } else if (argument == "--hold") {
      options.Hold = true;
    } else if (argument == "--help") {
      Usage(stdout);
      return 0;
    } else if (argument == "--version") {
      std::printf("torba-line %s\n", TORBA_VERSION);
      return 0;
    } else if (argument.find('=') != std::string::npos) {
      options.Settings += (options.Settings.empty() ? "" : " ") + argument;
    } else {
      std::fprintf(stderr, "torba-line: unknown parameter %s\n", argument.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (options.Once + options.Monitor + options.Hold > 1) {
    Usage(stderr);
    return 2;
  }
  return std::nullopt;
}

// Sends input settings and prints the inputs that result.
bool Request(LineClient& client, const std::string& text) {
  std::string error;
  std::optional<uint8_t> inputs = client.Set(text, &error);
  if (!inputs) {
    std::fprintf(stderr, "torba-line: %s\n", error.c_str());
    return false;
  }
  std::printf("%s\n", FormatInputs(*inputs).c_str());
  return true;
}

int Monitor(LineClient& client, const Options& options) {
  std::string error;
  if (!client.Set(options.Settings, &error)) {
    std::fprintf(stderr, "torba-line: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "torba-line: monitoring COM%d (Ctrl-C ends)\n", options.Com);
  return RunMonitor(client, isatty(1) ? LineMonitor::Output::Terminal : LineMonitor::Output::Lines);
}

// Sends each whole line typed so far, keeping the rest for later.
void SendTypedLines(LineClient& client, std::string& typed) {
  size_t end;
  while ((end = typed.find('\n')) != std::string::npos) {
    Request(client, typed.substr(0, end));
    typed.erase(0, end + 1);
  }
}

// Prints the line's messages and sends the lines typed, until the line or the input ends.
int Relay(LineClient& client, bool hold) {
  bool stdinOpen = true;
  std::string typed;
  while (true) {
    while (auto change = client.Next(std::chrono::milliseconds(0))) Print(*change);
    if (client.Closed()) {
      return SayEnd();
    }
    pollfd waits[2] = {{client.Fd(), POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      continue;
    }
    if (waits[0].revents) {
      if (auto change = client.Next(std::chrono::milliseconds(0)))
        Print(*change);
      if (client.Closed())
        return SayEnd();
    }
    if (waits[1].revents) {
      char chunk[256];
      ssize_t got = read(0, chunk, sizeof chunk);
      if (got <= 0) {
        if (!hold) {
          return 0;  // what it set is withdrawn as it leaves the line
        }
        stdinOpen = false;  // keep holding the settings and watching the line
        continue;
      }
      typed.append(chunk, static_cast<size_t>(got));
      SendTypedLines(client, typed);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (std::optional<int> status = ReadOptions(argc, argv, options)) {
    return *status;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  NameNotices("torba-line");

  std::string error;
  std::unique_ptr<LineClient> client = LineClient::Attach(options.Com, &error);
  if (!client) {
    std::fprintf(stderr, "torba-line: %s\n", error.c_str());
    return 1;
  }
  if (options.Monitor) {
    return Monitor(*client, options);
  }
  if (!Request(*client, options.Settings)) {
    return 1;
  }
  if (options.Once) {
    if (auto change = client->Next(std::chrono::seconds(5)))
      Print(*change);
    return 0;
  }
  return Relay(*client, options.Hold);
}
