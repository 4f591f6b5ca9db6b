// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runtime_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

void Make(const std::string& path) {
  std::ofstream(path) << "x";
}

TEST(RuntimeFilesTest, OnlyWhatIsStillThisProcesssOwnIsRemoved) {
  TempFolder folder;
  const std::string kept = folder.Path() + "/kept", replaced = folder.Path() + "/replaced",
                    removed = folder.Path() + "/removed";
  Make(kept);
  Make(replaced);
  Make(removed);
  ASSERT_TRUE(OwnRuntimeFile(kept));
  ASSERT_TRUE(OwnRuntimeFile(replaced));
  ASSERT_TRUE(OwnRuntimeFile(removed));
  DisownRuntimeFile(kept);  // handed on, or taken away in order
  // Another program has put its own file in the place of this one.
  Make(replaced + ".theirs");
  fs::rename(replaced + ".theirs", replaced);
  // Private names: this process's and another's.
  const std::string ours = folder.Path() + "/.old-60-" + std::to_string(getpid()) + "-3";
  const std::string theirs = folder.Path() + "/.old-60-" + std::to_string(getpid() + 1) + "-3";
  Make(ours);
  Make(theirs);

  // A child forked from here owns none of it.
  const pid_t child = fork();
  if (child == 0) {
    RemoveOwnRuntimeFiles();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(fs::exists(removed) && fs::exists(ours)) << "the child removed its parent's";

  RemoveOwnRuntimeFiles();
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(replaced)) << "the other program's file stays";
  EXPECT_FALSE(fs::exists(removed));
  EXPECT_FALSE(fs::exists(ours));
  EXPECT_TRUE(fs::exists(theirs));
}

TEST(RuntimeFilesTest, AMissingFileIsNotOwned) {
  TempFolder folder;
  EXPECT_FALSE(OwnRuntimeFile(folder.Path() + "/missing"));
}

}  // namespace
