// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/keyer_port_record.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/runtime_files.h"
#include "platform/runtime_folder.h"

namespace {

// Keeps one small text file per software interrupt number in the runtime folder, holding the port
// as a decimal number. Every function here derives its path from RecordPath, which gives
// keyer-60.port for interrupt 60h. Without a runtime folder the path is empty, and the callers
// then fail, report 0 or do nothing.
std::string RecordPath(uint8_t softIntNo) {
  const std::string folder = RuntimeFolder();
  if (folder.empty()) {
    return {};
  }
  char name[32];
  std::snprintf(name, sizeof name, "/keyer-%02X.port", softIntNo);
  return folder + name;
}

}  // namespace

bool RecordKeyerPort(uint8_t softIntNo, uint8_t activePort) {
  const std::string path = RecordPath(softIntNo);
  if (path.empty()) {
    return false;
  }
  DisownRuntimeFile(path);
  // Written aside and renamed, so a reader never sees half a record.
  const std::string fresh = path + ".new";
  {
    std::ofstream out(fresh, std::ios::trunc);
    // The cast makes the stream write a digit; a uint8_t would go out as a raw character.
    out << static_cast<int>(activePort) << '\n';
    if (!out) {
      return false;
    }
  }
  return std::rename(fresh.c_str(), path.c_str()) == 0;
}

int RecordedKeyerPort(uint8_t softIntNo) {
  const std::string path = RecordPath(softIntNo);
  if (path.empty()) {
    return 0;
  }
  std::ifstream in(path);
  int port = 0;
  // A missing file, text that is no number and a port such as 3 all read as 0.
  if (!(in >> port) || (port != 1 && port != 2)) {
    return 0;
  }
  return port;
}

void OwnKeyerPortRecord(uint8_t softIntNo) {
  const std::string path = RecordPath(softIntNo);
  if (!path.empty()) {
    OwnRuntimeFile(path);
  }
}

void ForgetKeyerPort(uint8_t softIntNo) {
  const std::string path = RecordPath(softIntNo);
  if (!path.empty()) {
    DisownRuntimeFile(path);
    unlink(path.c_str());
  }
}
