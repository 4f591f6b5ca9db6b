// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// A folder of the test's own under /tmp, removed with everything in it when the test is done.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "torba-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A temporary folder that is this process's TORBA_VECTORS while it lives, so the vectors and
// lines a test reaches (and a keyer it starts) are its own.
class VectorFolder : public TempFolder {
 public:
  explicit VectorFolder(const std::string& prefix = "torba-vectors");
  ~VectorFolder();
};
