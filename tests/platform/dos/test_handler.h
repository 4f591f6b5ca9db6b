// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the tests of software interrupts between processes share: a test handler with functions
// chosen by AH, run in a process of its own; calls as a caller makes them; connections made by
// hand; and a vector folder of each test's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/soft_int.h"
#include "platform/dos/vector_folder.h"
#include "platform/local_socket.h"
#include "tests/platform/dos/process_support.h"
#include "tests/support/wait.h"

constexpr HandlerEntry Signature = {0x50, 0x53, 0x51, 0x52, 0x56, 0x57, 0x1E, 0x06, 0x55, 0x89};
constexpr HandlerEntry OtherEntry = {'O', 'T', 'H', 'E', 'R', ' ', 'C', 'O', 'D', 'E'};

// Functions of the test handler, by AH.
constexpr uint8_t Complement = 0x01;  // every register and the flags come back complemented
constexpr uint8_t EchoMemory = 0x02;  // writes CX bytes of far memory at DS:SI as console text
constexpr uint8_t CountCalls = 0x04;  // AX := calls served so far, this one included
constexpr uint8_t DieInCall = 0x05;   // the process dies before it answers
constexpr uint8_t Lines = 0x06;       // three console writes, in order
constexpr uint8_t Chatter = 0x07;     // a dot of console text every 20 ms, for a minute
constexpr uint8_t Hang = 0x08;        // one dot, then no word for a minute

inline std::shared_ptr<void> Hold(std::unique_ptr<InstalledHandler> handler) {
  return std::shared_ptr<InstalledHandler>(std::move(handler));
}

inline SoftIntHandler TestHandler() {
  auto calls = std::make_shared<int>(0);
  return [calls](Registers& regs, InterruptCall& call) {
    ++*calls;
    switch (regs.Ah()) {
      case Complement:
        for (uint16_t* field : {&regs.Ax, &regs.Bx, &regs.Cx, &regs.Dx, &regs.Si, &regs.Di,
                                &regs.Bp, &regs.Ds, &regs.Es, &regs.Flags}) {
          *field = static_cast<uint16_t>(~*field);
        }
        break;
      case EchoMemory: {
        std::string bytes(regs.Cx, '\0');
        call.ReadFar({regs.Ds, regs.Si}, reinterpret_cast<uint8_t*>(bytes.data()), regs.Cx);
        call.WriteConsole(bytes);
        break;
      }
      case CountCalls:
        regs.Ax = static_cast<uint16_t>(*calls);
        break;
      case DieInCall:
        _exit(3);
      case Lines:
        call.WriteConsole("one\r\n");
        call.WriteConsole("two\r\n");
        call.WriteConsole("three\r\n");
        break;
      case Chatter:
        for (int dot = 0; dot < 3000; ++dot) {
          call.WriteConsole(".");
          usleep(20000);
        }
        break;
      case Hang:
        call.WriteConsole(".");
        sleep(60);
        break;
    }
  };
}

inline HandlerProcess StartTestHandler(uint8_t vector, const HandlerEntry& entry = Signature) {
  return HandlerProcess([=] { return Hold(SetVector(vector, entry, TestHandler())); });
}

struct CallResult {
  bool Answered;
  Registers Regs;
  std::string Console;
};

inline CallResult CallVector(uint8_t vector, Registers regs,
                             std::span<const LentMemory> lent = {}) {
  CallResult result{false, regs, {}};
  result.Answered = GetVector(vector).Call(
      result.Regs, lent, [&](std::string_view text) { result.Console.append(text); });
  return result;
}

inline Registers WithAh(uint8_t ah) {
  Registers regs;
  regs.SetAh(ah);
  return regs;
}

// A connection made by hand, as a faulty or foreign program would.
inline int ConnectRaw(const std::string& path) {
  sockaddr_un address;
  if (!LocalAddress(path, &address)) {
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class SoftIntTest : public ::testing::Test {
 protected:
  std::string SocketOf(uint8_t vector) const { return VectorPath(folder_.Path(), vector); }
  VectorFolder folder_;
};

// A handler that hooks a vector already in use and hands on every call that is not its own.
inline SoftIntHandler ChainingHandler(std::shared_ptr<VectorTarget> previous) {
  return [previous](Registers& regs, InterruptCall& call) {
    if (regs.Ah() == 0x30) {
      regs.SetAh(0);
      call.WriteConsole("new ");
      return;
    }
    call.HandOn(*previous, regs);
  };
}

// Connections that connect and say nothing, as a flood of idle programs would.
inline std::vector<int> IdleConnections(const std::string& path, int count) {
  std::vector<int> idle;
  for (int i = 0; i < count; ++i) {
    int fd = ConnectRaw(path);
    if (fd >= 0) {
      idle.push_back(fd);
    }
  }
  return idle;
}

inline void CloseAll(const std::vector<int>& fds) {
  for (int fd : fds) {
    close(fd);
  }
}

// A call handed on to a previous handler that keeps writing or has stopped answering, made on a
// thread of its own; it counts the dots the previous handler writes.
class CallHandedOn {
 public:
  CallHandedOn(uint8_t vector, uint8_t function) {
    thread_ = std::thread([this, vector, function] {
      Registers regs = WithAh(function);
      GetVector(vector).Call(regs, {}, [this](std::string_view text) { dots_ += text.size(); });
      done_ = true;
    });
  }
  ~CallHandedOn() { thread_.join(); }
  bool Started() {
    return WaitUntil([this] { return dots_ > 0; });
  }
  size_t Dots() const { return dots_; }
  bool Done() const { return done_; }

 private:
  std::atomic<size_t> dots_ = 0;
  std::atomic<bool> done_ = false;
  std::thread thread_;
};
