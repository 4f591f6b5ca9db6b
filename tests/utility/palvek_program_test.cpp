// The built palvek started where it may not use the vector folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(PalvekProgram, AVectorFolderItMayNotUseIsSaidAsSuchNotAsAMissingKeyer) {
  TempFolder scratch;
  const std::string vectors = scratch.Path() + "/vectors";
  std::filesystem::create_directory(vectors);
  std::filesystem::permissions(vectors, std::filesystem::perms::all);  // open to others
  const std::string out = scratch.Path() + "/out", err = scratch.Path() + "/err";
  pid_t child = fork();
  if (child == 0) {
    setenv("TORBA_VECTORS", vectors.c_str(), 1);
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) {
      _exit(126);
    }
    execl(PALVEK_PROGRAM, "palvek", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadAll(err),
            "palvek: " + vectors + " must belong to you and be closed to others (mode 0700)\n");
  EXPECT_EQ(ReadAll(out), "") << "no word of a missing keyer";
}

}  // namespace
