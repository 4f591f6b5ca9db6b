// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/temp_folder.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

TempFolder::TempFolder(const std::string& prefix) {
  std::string name = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp writes the unique suffix over the six X's in place, so name is the real path only
  // afterwards.
  if (!mkdtemp(name.data())) {
    throw std::runtime_error("cannot make a temporary folder " + name);
  }
  path_ = name;
}

TempFolder::~TempFolder() {
  // Taking the error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

VectorFolder::VectorFolder(const std::string& prefix) : TempFolder(prefix) {
  setenv("TORBA_VECTORS", Path().c_str(), 1);
}

VectorFolder::~VectorFolder() {
  unsetenv("TORBA_VECTORS");
}
