// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/recording_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/notice.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(RecordingFileTest, TakesFilesAndDataSinksAndRefusesWhatCouldHangOrKey) {
  TempFolder folder;
  const std::string fifo = folder.Path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The refusal has to look through the link to the FIFO behind it, or opening the link would wait
  // just the same.
  ASSERT_EQ(symlink(fifo.c_str(), (folder.Path() + "/link").c_str()), 0);
  const std::string existing = folder.Path() + "/old.vcd";
  std::FILE* old = std::fopen(existing.c_str(), "w");
  // The old content is what makes the emptying visible: a file created empty would pass the size
  // check after the loop anyway.
  std::fputs("what was there before", old);
  std::fclose(old);
  struct Case {
    std::string Path;
    std::string Refusal;  // empty: taken
  } cases[] = {
      {folder.Path() + "/new.vcd", ""},
      {existing, ""},
      {"/dev/null", ""},
      {"/dev/full", ""},       // taken; its first write fails
      {fifo, "it is a FIFO"},  // no reader: opening it would wait for one
      {folder.Path() + "/link", "it is a FIFO"},
      {folder.Path(), "it is a folder"},
      {"/dev/tty", "it is not a regular file"},  // a terminal is never opened
      {folder.Path() + "/missing/t.vcd", "No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string error;
    std::FILE* file = OpenRecordingFile(c.Path, &error);
    // Handle and message must agree: a taken path gives a file and leaves the error empty, a
    // refused one gives null and the exact reason.
    EXPECT_EQ(file != nullptr, c.Refusal.empty()) << c.Path;
    EXPECT_EQ(error, c.Refusal) << c.Path;
    if (file) {
      std::fclose(file);
    }
  }
  struct stat info {};
  ASSERT_EQ(stat(existing.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0) << "a file that was there is emptied";
}

TEST(RecordingFileTest, TheFirstWriteFailureIsSaidOnce) {
  NameNotices("torba");
  std::string error;
  std::FILE* file = OpenRecordingFile("/dev/full", &error);
  ASSERT_NE(file, nullptr) << error;
  RecordingErrors errors("the trace", "/dev/full");
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    // The six bytes sit in the stdio buffer, so the device's refusal shows only when Flush pushes
    // them out. Each round must return false, yet the captured text holds one notice.
    std::fputs("#0\n1!\n", file);
    EXPECT_FALSE(errors.Flush(file));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "torba: cannot write the trace /dev/full: No space left on device; the recording "
            "stops there\n");
  EXPECT_TRUE(errors.Failed());
  std::fclose(file);
  // The name set at the start would outlast this test's own objects, so it is cleared for later
  // tests in the same process.
  NameNotices(nullptr);
}

}  // namespace
