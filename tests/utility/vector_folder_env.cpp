// SPDX-License-Identifier: GPL-3.0-or-later
#include "vector_folder_env.h"

#include "tests/support/temp_folder.h"

// Every call returns the path of one static folder, built on first use.
const std::string& TestVectorFolder() {
  static const VectorFolder folder("palvek-test");
  return folder.Path();
}
