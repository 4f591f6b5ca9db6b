// SPDX-License-Identifier: GPL-3.0-or-later
#include "torba_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Builds the command line and environment for a torba under test, and finds and ends a keyer that
// is not the test's child. For a resident keyer the steps are VectorOwner for the pid, then
// TerminateAndWait or SignalAndWait to end it.
std::vector<std::string> TorbaArguments(const std::vector<std::string>& args) {
  const char* bin = std::getenv("TORBA_BIN");
  std::vector<std::string> argv{std::string(bin ? bin : ".") + "/torba"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Only the virtual line, no sound card, no trace unless asked, and the test's vector folder.
std::vector<std::string> TorbaEnvironment(const std::string& folder,
                                          const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> changes = {
      {"TORBA_COM1", ""},       {"TORBA_COM2", ""},         {"TORBA_TRACE", ""},
      {"TORBA_FOREGROUND", ""}, {"TORBA_SIDETONE", "none"}, {"TORBA_VECTORS", folder}};
  // Applied last, so a test's value replaces the default: TORBA_FOREGROUND starts empty and
  // becomes 1 when asked for.
  for (const auto& [name, value] : extra) {
    changes[name] = value;
  }
  return EnvironmentWith(changes);
}

}  // namespace

TorbaProcess::TorbaProcess(const std::string& folder, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env)
    : ChildProcess(TorbaArguments(args), TorbaEnvironment(folder, env)) {}

pid_t VectorOwner(const std::string& folder, uint8_t vector) {
  char name[16];
  // Two upper-case hexadecimal digits, so vector 0x60 is looked up as /int60 and 0xFF as /intFF.
  std::snprintf(name, sizeof name, "/int%02X", vector);
  const std::string path = folder + name;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  pid_t owner = -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // On Linux the kernel recorded these credentials when the other side called listen, so the
    // keyer need not send anything. If this or the connect fails, owner stays -1.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) {
      owner = credentials.pid;
    }
  }
  close(fd);
  return owner;
}

bool TerminateAndWait(pid_t pid, std::chrono::milliseconds bound) {
  return SignalAndWait(pid, SIGTERM, bound);
}

bool SignalAndWait(pid_t pid, int number, std::chrono::milliseconds bound) {
  // Opened before the signal is sent, so the descriptor refers to this process even if it ends at
  // once and its number is used again. A pid of -1, as VectorOwner returns when it finds nobody,
  // fails here and never reaches kill, where -1 would address every process the user may signal.
  int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidFd < 0) {
    return false;
  }
  kill(pid, number);
  pollfd ended{pidFd, POLLIN, 0};
  // A pidfd turns readable when its process ends, which works without being the parent, unlike
  // waitpid. A timeout gives 0 and an error -1, so both return false.
  const bool done = poll(&ended, 1, static_cast<int>(bound.count())) == 1;
  close(pidFd);
  return done;
}
