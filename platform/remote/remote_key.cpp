// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/remote/remote_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Creates, finds and reads the key file of a remote link, whose text is two hexadecimal digits for
// each key byte. Creating draws random bytes and writes them to a new file. Loading checks the
// opened file's type and permissions before it parses the text. The temporary text buffers are
// wiped after use, while a loaded key is the caller's to wipe.
int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DefaultRemoteKeyPath() {
  if (const char* path = std::getenv("TORBA_REMOTE_KEY"); path && *path) {
    return path;
  }
  // A relative XDG_CONFIG_HOME is passed over, and the choice falls to HOME.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
    return std::string(config) + "/torba/remote.key";
  }
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/torba/remote.key";
}

bool ParseRemoteKey(std::string_view digits, RemoteKey* key) {
  if (!digits.empty() && digits.back() == '\n') {
    digits.remove_suffix(1);
  }
  if (digits.size() != 2 * key->size()) {
    return false;
  }
  // The digits "4f" give 4 << 4 | 15, which is 79. A bad digit stops the loop with the earlier
  // bytes of *key already changed.
  for (size_t i = 0; i < key->size(); ++i) {
    const int high = HexDigit(digits[2 * i]), low = HexDigit(digits[2 * i + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    (*key)[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

bool MakeRemoteKey(const std::string& path, std::string* error) {
  if (sodium_init() < 0) {
    *error = "cannot start the cryptography library";
    return false;
  }
  // O_EXCL makes the open fail if anything already exists at the path, so an existing key cannot
  // be overwritten.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = "cannot create the key " + path + ": " + std::strerror(errno);
    return false;
  }
  RemoteKey key;
  randombytes_buf(key.data(), key.size());
  // Room for 64 digits, a newline and a NUL. sodium_bin2hex puts its own NUL at index 64, where
  // the newline then replaces it, and 65 bytes go to the file.
  char text[2 * sizeof key + 2];
  sodium_bin2hex(text, sizeof text - 1, key.data(), key.size());
  text[2 * sizeof key] = '\n';
  text[2 * sizeof key + 1] = '\0';
  sodium_memzero(key.data(), key.size());
  // The umask may have taken bits away, never added any; say 0600 plainly all the same.
  const bool written = fchmod(fd, 0600) == 0 && write(fd, text, 2 * sizeof key + 1) ==
                                                    static_cast<ssize_t>(2 * sizeof key + 1);
  const int writeErrno = errno;
  sodium_memzero(text, sizeof text);
  // close can report a write error that came late, so it counts as a failure too. Removing the
  // file keeps a partial key from blocking the next attempt through O_EXCL.
  if (close(fd) != 0 || !written) {
    *error = "cannot write the key " + path + ": " + std::strerror(written ? errno : writeErrno);
    unlink(path.c_str());
    return false;
  }
  return true;
}

bool LoadRemoteKey(const std::string& path, RemoteKey* key, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *error = "cannot open the key " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat status;
  // The checks use the open descriptor and not the path, so they apply to the very file that is
  // read below.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    *error = "the key " + path + " is not a regular file";
    return false;
  }
  if (status.st_mode & (S_IRWXG | S_IRWXO)) {
    close(fd);
    *error = "the key " + path + " is open to others (chmod 600 it, or make a new one)";
    return false;
  }
  // One byte more than the longest valid text of 65. A read that fills all 66 therefore means the
  // file is too long.
  char text[2 * sizeof(RemoteKey) + 2];
  ssize_t got = read(fd, text, sizeof text);
  close(fd);
  bool parsed = got > 0 && static_cast<size_t>(got) < sizeof text &&
                ParseRemoteKey(std::string_view(text, static_cast<size_t>(got)), key);
  sodium_memzero(text, sizeof text);
  if (!parsed) {
    *error = "the key " + path + " does not hold one key of 64 hexadecimal digits";
    return false;
  }
  return true;
}
