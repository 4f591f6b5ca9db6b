// SPDX-License-Identifier: GPL-3.0-or-later
// The resident keyer as the keyer box a logger drives: torba with TORBA_BOX1, its port opened as
// a logger opens a serial keyer, a text keyed and read back from the virtual line, the echoes
// and the status on the port, a logger that opens the port again, and the paddle echo.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "keyer/shell/box_protocol.h"
#include "platform/line/line_client.h"
#include "platform/line/modem_line.h"
#include "platform/line/morse_decoder.h"
#include "tests/support/status_reports.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "torba_process.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) {
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

// A logger's side of the port: 1200 baud, 8 bits, 2 stop bits, raw, and what is unread on it
// dropped as the loggers do when they open their keyer's port.
class LoggerPort {
 public:
  explicit LoggerPort(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    termios mode{};
    tcgetattr(fd_, &mode);
    cfmakeraw(&mode);
    cfsetspeed(&mode, B1200);
    mode.c_cflag |= CSTOPB | CLOCAL;
    tcsetattr(fd_, TCSAFLUSH, &mode);
  }
  ~LoggerPort() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  bool Open() const { return fd_ >= 0; }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until the bytes read end with `until`, or the bound.
  std::string ReadUntil(const std::string& until) {
    WaitUntil([&] {
      char buffer[256];
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got > 0) {
        read_.append(buffer, static_cast<size_t>(got));
      }
      return read_.size() >= until.size() &&
             read_.compare(read_.size() - until.size(), until.size(), until) == 0;
    });
    std::string all;
    all.swap(read_);
    return all;
  }

 private:
  int fd_;
  std::string read_;
};

// Only the characters of what the box sent: echoes, with the status and pot bytes left out.
std::string Characters(const std::string& bytes) {
  std::string characters;
  for (const char byte : bytes) {
    if ((static_cast<uint8_t>(byte) & 0x80) == 0) {
      characters.push_back(byte);
    }
  }
  return characters;
}

class BoxProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    torba = std::make_unique<TorbaProcess>(
        folder.Path(), std::vector<std::string>{"1"},
        std::map<std::string, std::string>{
            {"TORBA_FOREGROUND", "1"}, {"TORBA_NET", "off"}, {"TORBA_BOX1", "1"}});
    ASSERT_TRUE(torba->WaitForOutput(StatusReportLastLine, Bound)) << torba->Err();
    std::string error;
    line = LineClient::Attach(1, &error);
    ASSERT_TRUE(line) << error;
    ASSERT_TRUE(line->Next(Bound)) << "the state on attaching";
  }
  void TearDown() override {
    if (torba) {
      torba->Signal(SIGTERM);
      EXPECT_EQ(torba->Wait(Bound), 0);
    }
  }

  // The text of the next transmission, from PTT on to PTT off, as the monitor's decoder reads it.
  std::string Transmission() {
    MorseDecoder decoder;
    bool started = false;
    while (std::optional<LineChange> change = line->Next(Bound)) {
      if (!started && change->Outputs == 0) {
        continue;
      }
      started = true;
      if ((change->Outputs & LineDtr) != 0) {
        decoder.KeyDown(change->At.Tick);
      } else {
        decoder.KeyUp(change->At.Tick);
      }
      if (change->Outputs == 0) {
        break;
      }
    }
    return decoder.Final();
  }

  std::string Link() const { return folder.Path() + "/winkeyer1"; }

  VectorFolder folder;
  std::unique_ptr<TorbaProcess> torba;
  std::unique_ptr<LineClient> line;
};

// What a logger sends as it opens the box (the opening of one that is in Debian): nulls to get
// in step, the echo test, host open, its defaults and the speed pot's set-up, then a text.
TEST_F(BoxProcess, ALoggerOpensTheBoxKeysATextAndSeesItsEchoes) {
  LoggerPort logger(Link());
  ASSERT_TRUE(logger.Open());
  logger.Send(Bytes({0x13, 0x13, 0x13, 0x00, 0x04, 'U'}));
  EXPECT_EQ(logger.ReadUntil("U"), "U");
  logger.Send(Bytes({0x00, 0x02}));
  EXPECT_EQ(logger.ReadUntil(Bytes({BoxVersion})), Bytes({BoxVersion}));
  logger.Send(Bytes({0x0F, BoxModeSerialEcho, 24, 5, 50, 0, 0, 10, 25, 0, 0, 0, 50, 50, 5, 0}) +
              Bytes({0x05, 10, 25, 0xFF, 0x02, 24}));
  logger.Send("cq test");
  EXPECT_EQ(Transmission(), "CQ TEST");
  const std::string sent = logger.ReadUntil(Bytes({0xC0}));
  EXPECT_EQ(Characters(sent), "CQ TEST");
  EXPECT_NE(sent.find(static_cast<char>(0xC4)), std::string::npos) << "busy as the text begins";
  logger.Send(Bytes({0x15}));
  EXPECT_EQ(logger.ReadUntil(Bytes({0xC0})), Bytes({0xC0}));
}

TEST_F(BoxProcess, ALoggerThatClosesAndOpensThePortIsServedAgain) {
  for (int opening = 0; opening < 2; ++opening) {
    LoggerPort logger(Link());
    ASSERT_TRUE(logger.Open());
    logger.Send(Bytes({0x00, 0x02}));
    EXPECT_EQ(logger.ReadUntil(Bytes({BoxVersion})), Bytes({BoxVersion})) << opening;
    logger.Send("E");
    EXPECT_EQ(Transmission(), "E") << opening;
    // Closed with its echo and status unread: the next opening sees none of them.
  }
}

// A logger that ends with the software paddle's dot contact held (it crashed mid-element, say)
// leaves no keying running: the contact opens with its close, and PTT drops after the hang time.
TEST_F(BoxProcess, ALoggerThatClosesThePortWhileHoldingTheSoftwarePaddleLetsItGo) {
  {
    LoggerPort logger(Link());
    ASSERT_TRUE(logger.Open());
    logger.Send(Bytes({0x00, 0x02}));
    EXPECT_EQ(logger.ReadUntil(Bytes({BoxVersion})), Bytes({BoxVersion}));
    logger.Send(Bytes({0x14, 0x01}));
    std::optional<LineChange> change;
    while ((change = line->Next(Bound)) && (change->Outputs & LineDtr) == 0) {
    }
    ASSERT_TRUE(change) << "the held contact keys dots";
  }
  const auto end = std::chrono::steady_clock::now() + Bound;
  std::optional<LineChange> change;
  while (std::chrono::steady_clock::now() < end && (change = line->Next(Bound)) &&
         change->Outputs != 0) {
  }
  ASSERT_TRUE(change);
  EXPECT_EQ(change->Outputs, 0) << "still keying after the logger closed its port";
}

TEST_F(BoxProcess, WhatThePaddleSendsIsEchoedAsCharacters) {
  LoggerPort logger(Link());
  ASSERT_TRUE(logger.Open());
  logger.Send(Bytes({0x00, 0x02, 0x0E, BoxModePaddleEcho}));
  EXPECT_EQ(logger.ReadUntil(Bytes({BoxVersion})), Bytes({BoxVersion}));
  // A dash by hand: the dash contact closed for less than a dash.
  ASSERT_TRUE(line->Set("DCD=0"));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  ASSERT_TRUE(line->Set("DCD=1"));
  EXPECT_EQ(Characters(logger.ReadUntil("T")), "T");
}

}  // namespace
