// The built palvek started where it may not use the vector folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(PalvekProgram, AVectorFolderItMayNotUseIsSaidAsSuchNotAsAMissingKeyer) {
  TempFolder scratch;
  const std::string vectors = scratch.Path() + "/vectors";
  std::filesystem::create_directory(vectors);
  std::filesystem::permissions(vectors, std::filesystem::perms::all);  // open to others
  ChildProcess palvek({PALVEK_PROGRAM}, EnvironmentWith({{"TORBA_VECTORS", vectors}}));
  EXPECT_EQ(palvek.Wait(), 1);
  EXPECT_EQ(palvek.Err(),
            "palvek: " + vectors + " must belong to you and be closed to others (mode 0700)\n");
  EXPECT_EQ(palvek.Out(), "") << "no word of a missing keyer";
}

}  // namespace
