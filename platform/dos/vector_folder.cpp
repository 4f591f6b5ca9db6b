// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/vector_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

// Keeps the private names of one process apart: the atomic step gives each name its own number,
// even when threads ask for the same kind and vector at once.
std::atomic<unsigned> privateNameCounter{0};

}  // namespace

std::string VectorPath(const std::string& folder, uint8_t vector) {
  char name[8];
  std::snprintf(name, sizeof(name), "int%02X", vector);
  return folder + "/" + name;
}

std::string PrivatePath(const std::string& folder, const char* kind, uint8_t vector) {
  char name[64];
  std::snprintf(name, sizeof(name), ".%s-%02X-%ld-%u", kind, vector, static_cast<long>(getpid()),
                privateNameCounter.fetch_add(1));
  return folder + "/" + name;
}

void RemoveStaleNames(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    return;
  }
  while (dirent* entry = readdir(dir)) {
    long pid = 0;
    unsigned number = 0;
    char kind[8];
    // ".old-60-1234-7" yields the kind, 1234 and 7; the two hex digits are matched but not stored,
    // so a full match counts three. A vector's own name, such as int60, has no leading dot and
    // never matches. Signal 0 only asks whether the process exists.
    if (std::sscanf(entry->d_name, ".%7[a-z]-%*2[0-9A-F]-%ld-%u", kind, &pid, &number) == 3 &&
        pid > 0 && pid != getpid() && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      unlinkat(dirfd(dir), entry->d_name, 0);
    }
  }
  closedir(dir);
}
