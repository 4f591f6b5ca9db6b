// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/recording_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/notice.h"

namespace {

// The kernel's memory devices that take any write: null, zero and full.
bool DataSink(const struct stat& info) {
  return S_ISCHR(info.st_mode) && major(info.st_rdev) == 1 &&
         (minor(info.st_rdev) == 3 || minor(info.st_rdev) == 5 || minor(info.st_rdev) == 7);
}

const char* Refusal(const struct stat& info) {
  if (S_ISREG(info.st_mode) || DataSink(info)) {
    return nullptr;
  }
  if (S_ISFIFO(info.st_mode)) {
    return "a FIFO";
  }
  if (S_ISDIR(info.st_mode)) {
    return "a folder";
  }
  return "not a regular file";
}

}  // namespace

std::FILE* OpenRecordingFile(const std::string& path, std::string* error) {
  // Looked at before it is opened: opening a serial port raises its DTR, opening a FIFO waits
  // for a reader.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (const char* refusal = Refusal(info)) {
      *error = std::string("it is ") + refusal;
      return nullptr;
    }
  }
  // O_NONBLOCK as well, in case it was swapped since: a FIFO without a reader then fails at
  // once instead of waiting.
  int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  if (fstat(fd, &info) != 0 || Refusal(info)) {
    *error = std::string("it is ") + (Refusal(info) ? Refusal(info) : "not a regular file");
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    *error = std::strerror(errno);
    close(fd);
    return nullptr;
  }
  // Room for a whole batch, so that each flush is one write and the file never ends mid-batch.
  setvbuf(file, nullptr, _IOFBF, 256 << 10);
  return file;
}

bool RecordingErrors::Flush(std::FILE* file) {
  errno = 0;
  if (std::fflush(file) == 0 && !std::ferror(file)) {
    return true;
  }
  if (!failed_) {
    failed_ = true;
    Notice("cannot write %s %s: %s; the recording stops there", what_.c_str(), path_.c_str(),
           std::strerror(errno ? errno : EIO));
  }
  return false;
}
