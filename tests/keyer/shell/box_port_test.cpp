// SPDX-License-Identifier: GPL-3.0-or-later
// The box's pseudo-terminal as a logger finds it: under its link, for the keyer's user only,
// taking the line settings a serial port takes, and serving a logger that opens it again.

#include "keyer/shell/box_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace {

// A logger's side: opens the link as its serial port, 1200 baud, 8 bits, 2 stop bits, raw.
int OpenAsLogger(const std::string& link) {
  const int fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return fd;
  }
  termios mode{};
  tcgetattr(fd, &mode);
  cfmakeraw(&mode);
  cfsetspeed(&mode, B1200);
  mode.c_cflag |= CSTOPB | CLOCAL;
  EXPECT_EQ(tcsetattr(fd, TCSANOW, &mode), 0);
  tcflush(fd, TCIOFLUSH);
  return fd;
}

std::string ReadFromKeyer(BoxPort& port, size_t bytes) {
  std::string got;
  WaitUntil([&] {
    port.Read(got);
    return got.size() >= bytes;
  });
  return got;
}

std::string ReadFromLogger(int fd, size_t bytes) {
  std::string got;
  WaitUntil([&] {
    char buffer[64];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<size_t>(n));
    }
    return got.size() >= bytes;
  });
  return got;
}

TEST(BoxPort, TheLinkNamesADeviceOnlyTheUserCanOpen) {
  TempFolder folder;
  const std::string link = folder.Path() + "/winkeyer1";
  std::string error;
  std::unique_ptr<BoxPort> port = BoxPort::Open(link, &error);
  ASSERT_TRUE(port) << error;
  char target[256] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(port->Device(), target);
  struct stat device {};
  ASSERT_EQ(stat(link.c_str(), &device), 0);
  EXPECT_TRUE(S_ISCHR(device.st_mode));
  EXPECT_EQ(device.st_mode & 0777, 0600u);
  EXPECT_EQ(device.st_uid, getuid());
}

TEST(BoxPort, BytesPassBothWaysUnchangedAndALoggerThatReopensIsServedAgain) {
  TempFolder folder;
  const std::string link = folder.Path() + "/winkeyer1";
  std::string error;
  std::unique_ptr<BoxPort> port = BoxPort::Open(link, &error);
  ASSERT_TRUE(port) << error;
  // Every byte value, carriage return and line feed among them.
  std::string all;
  for (int value = 0; value < 256; ++value) {
    all.push_back(static_cast<char>(value));
  }
  for (int opening = 0; opening < 3; ++opening) {
    const int logger = OpenAsLogger(link);
    ASSERT_GE(logger, 0) << opening;
    ASSERT_EQ(write(logger, all.data(), all.size()), static_cast<ssize_t>(all.size()));
    EXPECT_EQ(ReadFromKeyer(*port, all.size()), all) << opening;
    port->Write(all);
    EXPECT_EQ(ReadFromLogger(logger, all.size()), all) << opening;
    close(logger);
  }
}

TEST(BoxPort, WhatNoLoggerReadsNeverHoldsTheKeyerAndIsDroppedAtOpen) {
  TempFolder folder;
  const std::string link = folder.Path() + "/winkeyer1";
  std::string error;
  std::unique_ptr<BoxPort> port = BoxPort::Open(link, &error);
  ASSERT_TRUE(port) << error;
  // Far more than the terminal holds, with no logger there: the writes return.
  const std::string echo(1000, 'E');
  for (int i = 0; i < 200; ++i) {
    port->Write(echo);
  }
  port->DropUnread();
  const int logger = OpenAsLogger(link);
  ASSERT_GE(logger, 0);
  port->Write("\x17");
  EXPECT_EQ(ReadFromLogger(logger, 1), "\x17");
  close(logger);
}

TEST(BoxPort, TheLinkGoesWithThePortAndReplacesAStaleOne) {
  TempFolder folder;
  const std::string link = folder.Path() + "/winkeyer1";
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  std::string error;
  {
    std::unique_ptr<BoxPort> port = BoxPort::Open(link, &error);
    ASSERT_TRUE(port) << error;
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), port->Device());
  }
  struct stat gone {};
  EXPECT_NE(lstat(link.c_str(), &gone), 0);
}

}  // namespace
