#include "platform/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

}  // namespace

std::string RuntimeFolder() {
  std::string folder = ChooseFolder();
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    Notice("cannot create %s: %s", folder.c_str(), std::strerror(errno));
    return {};
  }
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    Notice("%s is not a folder", folder.c_str());
    return {};
  }
  if (info.st_uid != getuid() || (info.st_mode & 0077) != 0) {
    Notice("%s must belong to you and be closed to others (mode 0700)", folder.c_str());
    return {};
  }
  return folder;
}
