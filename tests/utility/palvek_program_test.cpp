// SPDX-License-Identifier: GPL-3.0-or-later
// The built palvek started where it may not use the vector folder.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/local_socket.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(PalvekProgram, AVectorFolderItMayNotUseIsSaidAsSuchNotAsAMissingKeyer) {
  TempFolder scratch;
  const std::string vectors = scratch.Path() + "/vectors";
  std::filesystem::create_directory(vectors);
  std::filesystem::permissions(vectors, std::filesystem::perms::all);  // open to others
  ChildProcess palvek({PALVEK_PROGRAM}, EnvironmentWith({{"TORBA_VECTORS", vectors}}));
  EXPECT_EQ(palvek.Wait(), 0) << "the utility ends with 0 but after Ctrl-Break";
  EXPECT_EQ(palvek.Err(),
            "palvek: " + vectors + " must belong to you and be closed to others (mode 0700)\n");
  EXPECT_EQ(palvek.Out(), "") << "no word of a missing keyer";
}

TEST(PalvekProgram, AKeyerThatDoesNotAnswerIsSaidToBeThere) {
  VectorFolder vectors;
  // A socket on 60h that takes connections but never answers, as a stopped keyer's does.
  int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address;
  ASSERT_TRUE(LocalAddress(vectors.Path() + "/int60", &address));
  ASSERT_EQ(bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(silent, 8), 0);
  ChildProcess palvek({PALVEK_PROGRAM}, EnvironmentWith({{"TORBA_VECTORS", vectors.Path()}}));
  palvek.Wait();
  close(silent);
  EXPECT_TRUE(palvek.Err().starts_with("palvek: soft. interrupt $60 does not answer\n"))
      << palvek.Err();
}

}  // namespace
