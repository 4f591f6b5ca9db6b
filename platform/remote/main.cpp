// SPDX-License-Identifier: GPL-3.0-or-later
// torba-rig: the rig end of a remote station. It owns the rig's serial port (COM1 unless told:
// $TORBA_COM1 names the device, else it is the virtual line that torba-line attaches to, traced
// by $TORBA_TRACE as torba's is), listens for the operator's torba and plays its edges out a
// fixed delay after their time. It ends on SIGTERM, SIGINT or SIGHUP with the key up and PTT
// off.
#include <signal.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/line/modem_line.h"
#include "platform/notice.h"
#include "platform/remote/remote_key.h"
#include "platform/remote/rig_station.h"

namespace {

void Usage(std::FILE* to = stderr) {
  std::fprintf(to,
               "usage: torba-rig [1|2] [--listen [HOST:]PORT] [--key FILE] [--delay MS]\n"
               "                 [--silence MS] [--key-limit S] [--monitor]\n"
               "       torba-rig --make-key [FILE]\n"
               "       torba-rig --help | --version\n");
}

// A whole number within [low, high]; false for anything else.
bool ReadNumber(const char* text, long low, long high, long* value) {
  if (!text || !*text) {
    return false;
  }
  char* end = nullptr;
  const long number = std::strtol(text, &end, 10);
  if (*end != '\0' || number < low || number > high) {
    return false;
  }
  *value = number;
  return true;
}

int MakeKey(const std::string& path) {
  std::string error;
  if (!MakeRemoteKey(path, &error)) {
    Notice("%s", error.c_str());
    return 1;
  }
  std::printf(
      "a new key is in %s: copy it to the operator's side, readable by its owner "
      "only\n",
      path.c_str());
  return 0;
}

struct Options {
  RigSettings Settings;
  int Com = 1;
  std::string KeyPath = DefaultRemoteKeyPath();
};

// The options from the command line; an exit status where the program ends here.
std::optional<int> ReadOptions(int argc, char** argv, Options& options) {
  RigSettings& settings = options.Settings;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    long number = 0;
    if (argument == "1" || argument == "2") {
      options.Com = argument[0] - '0';
    } else if (argument == "--help") {
      Usage(stdout);
      return 0;
    } else if (argument == "--version") {
      std::printf("torba-rig %s\n", TORBA_VERSION);
      return 0;
    } else if (argument == "--make-key") {
      return MakeKey(value ? value : options.KeyPath);
    } else if (argument == "--monitor") {
      settings.Monitor = true;
    } else if (argument == "--listen" && value) {
      settings.Listen = value;
      ++i;
    } else if (argument == "--key" && value) {
      options.KeyPath = value;
      ++i;
    } else if (argument == "--delay" && ReadNumber(value, 0, 5000, &number)) {
      settings.Playout.DelayNs = number * 1'000'000;
      ++i;
    } else if (argument == "--silence" && ReadNumber(value, 50, 10000, &number)) {
      settings.Playout.SilenceNs = number * 1'000'000;
      ++i;
    } else if (argument == "--key-limit" && ReadNumber(value, 1, 600, &number)) {
      settings.Playout.KeyLimitNs = number * 1'000'000'000;
      ++i;
    } else {
      Usage();
      return 2;
    }
  }
  return std::nullopt;
}

// The signals that end the program are taken by this thread alone, after the others start:
// blocked here, before any thread starts, and waited for in the set returned. SIGPIPE is ignored.
sigset_t BlockEndingSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return ending;
}

// The station on its line, with the key loaded; empty, once said why, when it cannot start.
std::unique_ptr<RigStation> OpenStation(const Options& options) {
  RemoteKey key;
  std::string error;
  if (!LoadRemoteKey(options.KeyPath, &key, &error)) {
    Notice("%s", error.c_str());
    return nullptr;
  }
  // This is the far end: its own line never goes on to another.
  unsetenv("TORBA_REMOTE1");
  unsetenv("TORBA_REMOTE2");
  std::unique_ptr<ModemLine> line = OpenComLine(options.Com);
  if (!line) {
    sodium_memzero(key.data(), key.size());
    return nullptr;
  }
  auto station = RigStation::Open(options.Settings, key, std::move(line), &error);
  sodium_memzero(key.data(), key.size());
  if (!station) {
    Notice("%s", error.c_str());
  }
  return station;
}

}  // namespace

int main(int argc, char** argv) {
  NameNotices("torba-rig");
  Options options;
  if (std::optional<int> status = ReadOptions(argc, argv, options)) {
    return *status;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  sigset_t ending = BlockEndingSignals();
  if (!StartLinkCrypto()) {
    Notice("cannot start the cryptography library");
    return 1;
  }
  std::unique_ptr<RigStation> station = OpenStation(options);
  if (!station) {
    return 1;
  }
  const PlayoutSettings& playout = options.Settings.Playout;
  Notice("listening on %s, playout delay %lld ms, link bound %lld ms, key limit %lld s",
         station->Listening().c_str(), static_cast<long long>(playout.DelayNs / 1'000'000),
         static_cast<long long>(playout.SilenceNs / 1'000'000),
         static_cast<long long>(playout.KeyLimitNs / 1'000'000'000));
  int signal = 0;
  while (sigwait(&ending, &signal) != 0) {
  }
  station.reset();
  return 0;
}
