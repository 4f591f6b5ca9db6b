// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/line/modem_line.h"
#include "platform/line/trace_line.h"
#include "platform/line/tty_line.h"
#include "platform/line/virtual_line.h"
#include "platform/notice.h"
#include "platform/remote/remote_send_line.h"
#include "platform/runtime_folder.h"

namespace {

// Builds the modem line behind a COM number, choosing its kind from the environment. A device path
// in TORBA_COM<com> selects a real tty; with the variable unset or empty, a virtual line in the
// runtime folder is used. The result then goes through the remote tee and, with TORBA_TRACE set,
// is wrapped in a trace, which therefore sits outermost. A null return means the COM port has no
// line; a trace that cannot be opened is only reported.
std::string VirtualLinePath(int com) {
  std::string folder = RuntimeFolder();
  return folder.empty() ? std::string() : folder + "/com" + std::to_string(com) + ".line";
}

// What the user does about a device that did not open: name it as the kernel does, or join
// the group that may use it.
std::string DeviceHint(const char* device) {
  struct stat info {};
  if (stat(device, &info) != 0) {
    return "is the adapter plugged in? ls -l /dev/serial/by-id/ shows the names the kernel gives "
           "serial adapters";
  }
  // Reached only when stat found the path. Both rights are checked because OpenTtyDevice opens the
  // tty for reading and writing.
  if (access(device, R_OK | W_OK) != 0) {
    return std::string("ls -l ") + device +
           " shows its group (usually dialout): join it (sudo adduser $USER dialout) and log "
           "in again";
  }
  return "ls -l /dev/serial/by-id/ shows the serial adapters the kernel knows";
}

}  // namespace

std::unique_ptr<ModemLine> OpenComLine(int com,
                                       std::function<void(const std::string& what)> deviceGone) {
  std::unique_ptr<ModemLine> line;
  std::string variable = "TORBA_COM" + std::to_string(com);
  if (const char* device = std::getenv(variable.c_str()); device && *device) {
    std::string error;
    if (std::unique_ptr<TtyDevice> tty = OpenTtyDevice(device, &error)) {
      // Stays empty when deviceGone is empty: TtyLine tests its callback before calling it, and a
      // lambda around an empty function would pass that test and then throw. The lambda keeps its
      // own copy of the name because it outlives this call.
      TtyLine::DeviceGone gone;
      if (deviceGone) {
        gone = [deviceGone, name = std::string(device)](const std::string& failure) {
          deviceGone(name + " has gone (" + failure + ")");
        };
      }
      auto ttyLine = std::make_unique<TtyLine>(std::move(tty), std::move(gone));
      Notice("COM%d keys %s", com, device);
      if (ttyLine->PaddleHeldAtOpen()) {
        Notice(
            "COM%d: paddle contacts read closed (DSR/DCD low): is a paddle wired? the paddle "
            "is ignored until both open",
            com);
      }
      line = std::move(ttyLine);
    } else {
      // The user asked for this device: keying the virtual line instead would let them believe
      // the radio is keyed.
      Notice("COM%d: %s; %s", com, error.c_str(), DeviceHint(device).c_str());
      return nullptr;
    }
  }
  // Still null only when no device was named, as a device that failed to open has already
  // returned.
  if (!line) {
    std::string path = VirtualLinePath(com);
    std::string notice;
    auto virtualLine = VirtualLine::Open(path, &notice);
    if (!virtualLine) {
      Notice("COM%d: %s", com, notice.c_str());
      return nullptr;
    }
    if (virtualLine->Serving()) {
      Notice("COM%d is the virtual line %s", com, path.c_str());
    } else {
      Notice("COM%d is a virtual line nobody can attach to%s%s", com, notice.empty() ? "" : ": ",
             notice.c_str());
    }
    line = std::move(virtualLine);
  }
  if (!TeeComLineToRemote(com, line)) {  // $TORBA_REMOTE<com>: the edges go to a rig end too
    return nullptr;
  }
  if (const char* trace = std::getenv("TORBA_TRACE"); trace && *trace) {
    std::string error;
    // Open takes the line over only on success, so after a failure `line` still holds the untraced
    // line, which is returned below.
    if (auto traced = TraceLine::Open(line, trace, com, &error)) {
      line = std::move(traced);
    } else {
      Notice("%s", error.c_str());
    }
  }
  return line;
}
