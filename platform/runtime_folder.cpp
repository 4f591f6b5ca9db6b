// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/notice.h"

namespace {

std::string ChooseFolder() {
  if (const char* named = std::getenv("TORBA_VECTORS"); named && *named) {
    return named;
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return std::string(runtime) + "/torba";
  }
  return "/tmp/torba-" + std::to_string(getuid());
}

// Why the folder cannot be used, or empty when it can.
std::string Refusal(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return "cannot create " + folder + ": " + std::strerror(errno);
  }
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return folder + " is not a folder";
  }
  if (info.st_uid != getuid() || (info.st_mode & 0077) != 0) {
    return folder + " must belong to you and be closed to others (mode 0700)";
  }
  return {};
}

}  // namespace

std::string RuntimeFolder() {
  // Every vector and line asks; a folder's refusal is said once, not once for each of them.
  static std::mutex lock;
  static std::string lastRefused;
  std::string folder = ChooseFolder();
  std::string refusal = Refusal(folder);
  std::lock_guard guard(lock);
  if (refusal.empty()) {
    lastRefused.clear();
    return folder;
  }
  if (lastRefused != folder) {
    lastRefused = folder;
    Notice("%s", refusal.c_str());
  }
  return {};
}
