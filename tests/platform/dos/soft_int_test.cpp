/*
 * Exercises software interrupts that one process serves and another calls. A handler is set on a
 * vector, mostly in a child process; the test then looks the vector up, reads its entry bytes or
 * calls it with registers, lent memory and a console callback, and checks what comes back. The
 * handler picks its behaviour from AH, so one handler can answer, echo memory, die, chatter or
 * hang on request. A chaining handler sits on top of a previous one to test calls handed on. Setup
 * order matters throughout: a previous handler must be looked up before the new one takes its
 * vector, and a child must be ready before it is called.
 */
#include "platform/dos/soft_int.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/local_socket.h"
#include "tests/platform/dos/process_support.h"
#include "tests/support/wait.h"

namespace {

// Differs from OtherEntry, so the bytes read from a vector tell which of two handlers it leads to.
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

// Erases the type so that a child process can keep the handler alive without knowing what it is.
// The shared pointer still destroys it as an InstalledHandler, and a null result from SetVector
// stays null, so a failed setup remains visible.
std::shared_ptr<void> Hold(std::unique_ptr<InstalledHandler> handler) {
  return std::shared_ptr<InstalledHandler>(std::move(handler));
}

// The count sits behind a shared pointer so that copies of the lambda share it. It goes up before
// AH is examined, so a call with an unknown function counts too, and each TestHandler() starts
// again from zero.
SoftIntHandler TestHandler() {
  auto calls = std::make_shared<int>(0);
  return [calls](Registers& regs, InterruptCall& call) {
    ++*calls;
    switch (regs.Ah()) {
      case Complement:
        // The complement is computed as an int and cut back to 16 bits: 0x4567 comes back as
        // 0xBA98.
        for (uint16_t* field : {&regs.Ax, &regs.Bx, &regs.Cx, &regs.Dx, &regs.Si, &regs.Di,
                                &regs.Bp, &regs.Ds, &regs.Es, &regs.Flags}) {
          *field = static_cast<uint16_t>(~*field);
        }
        break;
      case EchoMemory: {
        // The text is exactly CX bytes long and may hold NULs, so it travels as a sized string and
        // not as a C string.
        std::string bytes(regs.Cx, '\0');
        call.ReadFar({regs.Ds, regs.Si}, reinterpret_cast<uint8_t*>(bytes.data()), regs.Cx);
        call.WriteConsole(bytes);
        break;
      }
      case CountCalls:
        regs.Ax = static_cast<uint16_t>(*calls);
        break;
      case DieInCall:
        // Ends the process at once, without destructors or exit handlers, so the caller loses its
        // handler in the middle of a call.
        _exit(3);
      case Lines:
        call.WriteConsole("one\r\n");
        call.WriteConsole("two\r\n");
        call.WriteConsole("three\r\n");
        break;
      case Chatter:
        // 3000 dots at 20 ms each make the minute, far longer than a caller waits.
        for (int dot = 0; dot < 3000; ++dot) {
          call.WriteConsole(".");
          usleep(20000);
        }
        break;
      case Hang:
        // The dot tells the caller that the call has arrived before the silence starts.
        call.WriteConsole(".");
        sleep(60);
        break;
    }
  };
}

HandlerProcess StartTestHandler(uint8_t vector, const HandlerEntry& entry = Signature) {
  // Captures by copy, so the entry bytes outlive the caller's reference. TestHandler() runs inside
  // the closure, which gives each process a count of its own.
  return HandlerProcess([=] { return Hold(SetVector(vector, entry, TestHandler())); });
}

struct CallResult {
  bool Answered;
  Registers Regs;
  std::string Console;
};

// Makes one call through a fresh lookup of the vector. The result starts from the registers sent
// and Call updates them in place, while console text is gathered in the order it arrives.
CallResult CallVector(uint8_t vector, Registers regs, std::span<const LentMemory> lent = {}) {
  CallResult result{false, regs, {}};
  result.Answered = GetVector(vector).Call(
      result.Regs, lent, [&](std::string_view text) { result.Console.append(text); });
  return result;
}

Registers WithAh(uint8_t ah) {
  Registers regs;
  regs.SetAh(ah);
  return regs;
}

// A connection made by hand, as a faulty or foreign program would.
int ConnectRaw(const std::string& path) {
  // Returns -1 when the path gives no address or nobody accepts the connection; otherwise the
  // descriptor belongs to the caller, who must close it.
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

// GoogleTest builds a new fixture for each test, so every test works with its own folder_ object.
class SoftIntTest : public ::testing::Test {
 protected:
  std::string SocketOf(uint8_t vector) const {
    // Two upper-case hex digits: vector 0x60 gives "int60", five characters and the terminator,
    // which fits in eight.
    char name[8];
    std::snprintf(name, sizeof(name), "int%02X", vector);
    return folder_.Path() + "/" + name;
  }
  VectorFolder folder_;
};

TEST_F(SoftIntTest, PresenceTestReadsTheEntryBytesAndIssuesNoCall) {
  HandlerProcess keyer = StartTestHandler(0x60, Signature);
  HandlerProcess other = StartTestHandler(0x61, OtherEntry);
  ASSERT_TRUE(keyer.Ready());
  ASSERT_TRUE(other.Ready());

  HandlerEntry bytes{};
  EXPECT_TRUE(GetVector(0x60).ReadEntry(bytes));
  EXPECT_EQ(bytes, Signature);
  EXPECT_TRUE(GetVector(0x61).ReadEntry(bytes));
  EXPECT_EQ(bytes, OtherEntry);

  // Two presence tests (and the lookups) before: this call is the first one the handler serves.
  CallResult count = CallVector(0x60, WithAh(CountCalls));
  EXPECT_TRUE(count.Answered);
  EXPECT_EQ(count.Regs.Ax, 1);

  VectorTarget empty = GetVector(0x62);
  EXPECT_TRUE(empty.IsNull());
  // Filled with a known value first, to show that a failed read leaves the caller's buffer
  // untouched.
  bytes = OtherEntry;
  EXPECT_FALSE(empty.ReadEntry(bytes));
  EXPECT_EQ(bytes, OtherEntry);
  EXPECT_TRUE(GetVector(0x10).IsNull()) << "vectors below 60h are the machine's own";
}

TEST_F(SoftIntTest, EveryRegisterAndTheFlagsTravelBothWays) {
  HandlerProcess handler = StartTestHandler(0x60);
  ASSERT_TRUE(handler.Ready());
  // All ten values differ, so two fields swapped on the way would show. AH is already 1 here, so
  // AX stays 0x0123 and must come back as 0xFEDC.
  Registers sent{0x0123, 0x4567, 0x89AB, 0xCDEF, 0x1357, 0x2468, 0x9BDF, 0xACE0, 0xF00D, 0x0246};
  sent.SetAh(Complement);
  CallResult result = CallVector(0x60, sent);
  ASSERT_TRUE(result.Answered);
  EXPECT_EQ(result.Regs, (Registers{static_cast<uint16_t>(~sent.Ax), 0xBA98, 0x7654, 0x3210, 0xECA8,
                                    0xDB97, 0x6420, 0x531F, 0x0FF2, 0xFDB9}));
}

TEST_F(SoftIntTest, HandlerReadsLentMemoryAndZerosBeyondIt) {
  HandlerProcess handler = StartTestHandler(0x60);
  ASSERT_TRUE(handler.Ready());
  std::vector<uint8_t> text(81);
  for (size_t i = 0; i < text.size(); ++i) {
    // The bytes run from 0x80 to 0xD0; none is zero, so they cannot be mistaken for the zeros that
    // stand for memory not lent.
    text[i] = static_cast<uint8_t>(0x80 + i);
  }
  std::vector<uint8_t> other = {'Z'};
  LentMemory lent[] = {{{0x1234, 0x0010}, text}, {{0x2000, 0x0000}, other}};

  // One byte before the text, the 81 bytes, one after.
  Registers regs = WithAh(EchoMemory);
  // 1234:000F is linear address 0x1234F, one below the block's start at 0x12350. Reading 83 bytes
  // therefore covers one byte before, all 81 of the text and one after.
  regs.Ds = 0x1234;
  regs.Si = 0x000F;
  regs.Cx = 83;
  CallResult result = CallVector(0x60, regs, lent);
  ASSERT_TRUE(result.Answered);
  std::string expected = std::string(1, '\0') + std::string(text.begin(), text.end()) + '\0';
  EXPECT_EQ(result.Console, expected);

  // 1233:0030 is the same place as 1234:0020, the text's seventeenth byte.
  regs.Ds = 0x1233;
  // 0x12330 + 0x30 = 0x12360, which is 16 bytes into the block at 0x12350, so the first byte read
  // is 0x80 + 16 = 0x90.
  regs.Si = 0x0030;
  regs.Cx = 2;
  EXPECT_EQ(CallVector(0x60, regs, lent).Console, std::string({'\x90', '\x91'}));
  // The second block holds a single byte, so the second byte read lies beyond it and must be zero.
  regs.Ds = 0x2000;
  regs.Si = 0x0000;
  regs.Cx = 2;
  EXPECT_EQ(CallVector(0x60, regs, lent).Console, std::string("Z\0", 2));
}

TEST_F(SoftIntTest, ConsoleTextArrivesInOrderBeforeTheCallReturns) {
  HandlerProcess handler = StartTestHandler(0x60);
  ASSERT_TRUE(handler.Ready());
  CallResult result = CallVector(0x60, WithAh(Lines));
  EXPECT_TRUE(result.Answered);
  EXPECT_EQ(result.Console, "one\r\ntwo\r\nthree\r\n");
}

// A handler that hooks a vector already in use and hands on every call that is not its own.
SoftIntHandler ChainingHandler(std::shared_ptr<VectorTarget> previous) {
  // AH 30h is answered here, with AL left alone; any other function goes to the previous handler,
  // whose results land in the same registers.
  return [previous](Registers& regs, InterruptCall& call) {
    if (regs.Ah() == 0x30) {
      regs.SetAh(0);
      call.WriteConsole("new ");
      return;
    }
    call.HandOn(*previous, regs);
  };
}

TEST_F(SoftIntTest, CallsHandedOnReachThePreviousHandlerAndItsResultsTheCaller) {
  HandlerProcess old = StartTestHandler(0x60, OtherEntry);
  ASSERT_TRUE(old.Ready());
  // Must be taken before the chaining handler starts: a later lookup of 60h would find the new
  // handler.
  VectorTarget savedBefore = GetVector(0x60);
  HandlerProcess chaining([] {
    // The lookup comes before SetVector for the same reason; afterwards the handler would find
    // itself and hand calls on to itself.
    auto previous = std::make_shared<VectorTarget>(GetVector(0x60));
    if (previous->IsNull()) {
      return std::shared_ptr<void>();
    }
    return Hold(SetVector(0x60, Signature, ChainingHandler(previous)));
  });
  ASSERT_TRUE(chaining.Ready());

  HandlerEntry bytes{};
  ASSERT_TRUE(GetVector(0x60).ReadEntry(bytes));
  EXPECT_EQ(bytes, Signature);
  ASSERT_TRUE(savedBefore.ReadEntry(bytes)) << "a saved vector still reaches its handler";
  EXPECT_EQ(bytes, OtherEntry);

  Registers own = WithAh(0x30);
  // Sends AX = 3005h. The chaining handler clears only AH, so 0005h must come back.
  own.SetAl(5);
  CallResult mine = CallVector(0x60, own);
  EXPECT_EQ(mine.Regs.Ax, 0x0005);
  EXPECT_EQ(mine.Console, "new ");

  Registers regs{0x0100, 2, 3, 4, 5, 6, 7, 8, 9, 0x0202};
  regs.SetAh(Complement);
  Registers expected = regs;
  // Calls the old handler directly to get the reference result; the same registers sent through
  // the chain must then give the same answer.
  ASSERT_TRUE(savedBefore.Call(expected));
  EXPECT_EQ(CallVector(0x60, regs).Regs, expected);

  std::vector<uint8_t> text = {'T', 'E', 'S', 'T'};
  // The memory is lent to the chaining handler, yet the previous handler must be able to read it,
  // and its console text must find the way back to the first caller.
  LentMemory lent[] = {{{0x3000, 0x0004}, text}};
  Registers echo = WithAh(EchoMemory);
  echo.Ds = 0x3000;
  echo.Si = 0x0004;
  echo.Cx = 4;
  CallResult handedOn = CallVector(0x60, echo, lent);
  EXPECT_TRUE(handedOn.Answered);
  EXPECT_EQ(handedOn.Console, "TEST");
}

TEST_F(SoftIntTest, HandingOnToANullVectorLeavesTheRegistersAsTheyWere) {
  HandlerProcess chaining([] {
    // Nothing is set on 70h yet, so the handler gets a null vector to hand on to. The call still
    // counts as answered, because the chaining handler itself replies.
    auto previous = std::make_shared<VectorTarget>(GetVector(0x70));
    return Hold(SetVector(0x70, Signature, ChainingHandler(previous)));
  });
  ASSERT_TRUE(chaining.Ready());
  Registers regs{0x0100, 0xBEEF, 3, 4, 5, 6, 7, 8, 9, 0x0202};
  CallResult result = CallVector(0x70, regs);
  EXPECT_TRUE(result.Answered);
  EXPECT_EQ(result.Regs, regs);
}

TEST_F(SoftIntTest, DeadOrHungHandlerGivesUpInBoundedTimeWithRegistersUnchanged) {
  Registers regs{0x0100, 0xBEEF, 3, 4, 5, 6, 7, 8, 9, 0x0202};

  HandlerProcess killed = StartTestHandler(0x60);
  ASSERT_TRUE(killed.Ready());
  // Saved while the handler lives, so that the call below goes to a dead process and not to a null
  // vector.
  VectorTarget saved = GetVector(0x60);
  killed.Kill();
  EXPECT_TRUE(GetVector(0x60).IsNull());
  Registers after = regs;
  EXPECT_FALSE(saved.Call(after));
  EXPECT_EQ(after, regs);

  HandlerProcess dying = StartTestHandler(0x61);
  ASSERT_TRUE(dying.Ready());
  after = regs;
  after.SetAh(DieInCall);
  // Copied after AH is changed, since the registers must match what was sent and not the original
  // set.
  Registers asSent = after;
  EXPECT_FALSE(GetVector(0x61).Call(after));
  EXPECT_EQ(after, asSent);

  HandlerProcess hung = StartTestHandler(0x62);
  ASSERT_TRUE(hung.Ready());
  VectorTarget target = GetVector(0x62);
  kill(hung.Pid(), SIGSTOP);
  int status = 0;
  // Waits until the stop has taken effect, since kill() can return earlier and the handler might
  // still answer. WUNTRACED reports a stopped child without reaping it.
  ASSERT_EQ(waitpid(hung.Pid(), &status, WUNTRACED), hung.Pid());
  ASSERT_TRUE(WIFSTOPPED(status));
  after = regs;
  // A stopped process still has its listening socket open, so no closed connection ends this call;
  // it has to give up by itself.
  EXPECT_FALSE(target.Call(after));
  EXPECT_EQ(after, regs);
  // Lets the process run again before its HandlerProcess is destroyed.
  kill(hung.Pid(), SIGCONT);
}

TEST_F(SoftIntTest, MalformedMessagesCloseOnlyTheirConnection) {
  HandlerProcess handler = StartTestHandler(0x60);
  ASSERT_TRUE(handler.Ready());
  // Ten registers of two bytes each. The length after the type byte is little-endian: 0x14 is
  // these 20 bytes alone, and 0x16 is 22, the registers and a two-byte block count.
  std::string regs(20, '\0');
  const std::string cases[] = {
      std::string("X\0\0\0\0", 5),                      // unknown frame type
      std::string("Q\xFF\xFF\xFF\xFF", 5),              // longer than any request
      std::string("Q\x16\0\0\0", 5) + "short",          // truncated
      std::string("Q\x16\0\0\0", 5) + regs + "\x11\0",  // too many blocks
      std::string("Q\x1E\0\0\0", 5) + regs + "\x01\0" + std::string("\0\0\0\0\x09\0\0\0", 8),
      std::string("Q\x16\0\0\0", 5) + regs + std::string("\0\0", 2) + "tail",  // after the frame
      std::string("R\x14\0\0\0", 5) + regs,  // a reply where a request belongs
  };
  for (const std::string& message : cases) {
    int fd = ConnectRaw(SocketOf(0x60));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, message.data(), message.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(message.size()));
    // Ends the sending side only: the handler sees the end of a truncated message instead of
    // waiting for more, and the answer can still be read.
    shutdown(fd, SHUT_WR);
    std::string answer;
    EXPECT_TRUE(ReadToEnd(fd, answer));
    EXPECT_EQ(answer, std::string(Signature.begin(), Signature.end()))
        << "no reply after the entry bytes";
    close(fd);
  }

  // A caller that connects and says nothing does not hold up the others.
  int silent = ConnectRaw(SocketOf(0x60));
  CallResult count = CallVector(0x60, WithAh(CountCalls));
  EXPECT_TRUE(count.Answered);
  // A count of 1 also shows that none of the malformed messages reached the handler function.
  EXPECT_EQ(count.Regs.Ax, 1);
  close(silent);
}

TEST_F(SoftIntTest, ConnectionFromAnotherUserIsRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to connect as a second user";
  }
  HandlerProcess handler = StartTestHandler(0x60);
  ASSERT_TRUE(handler.Ready());
  // Open the folder and the socket to everyone, so that only the handler's own check stands.
  ASSERT_EQ(chmod(folder_.Path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(SocketOf(0x60).c_str(), 0666), 0);
  pid_t stranger = fork();
  if (stranger == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) {
      _exit(4);
    }
    int fd = ConnectRaw(SocketOf(0x60));
    if (fd < 0) {
      _exit(3);
    }
    std::string answer;
    // Success means a connection that ends without even the entry bytes. _exit keeps the child
    // from running on into the test framework.
    _exit(ReadToEnd(fd, answer) && answer.empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(stranger, &status, 0);
  // Restored before the assertions, since a failing ASSERT leaves the test at once.
  chmod(folder_.Path().c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 3: could not connect, 4: no second user";
  EXPECT_TRUE(CallVector(0x60, WithAh(CountCalls)).Answered);
}

TEST_F(SoftIntTest, RemovingAHandlerGivesItsVectorBackOrLeavesALaterOneInPlace) {
  HandlerEntry first = {'F', 'I', 'R', 'S', 'T'};
  HandlerEntry second = {'S', 'E', 'C', 'O', 'N', 'D'};
  HandlerEntry third = {'T', 'H', 'I', 'R', 'D'};
  auto noop = [](Registers&, InterruptCall&) {};
  HandlerEntry bytes{};

  auto one = SetVector(0x60, first, noop);
  ASSERT_TRUE(one);
  // Taken between the two SetVector calls, so it leads to the first handler, which Remove can then
  // put back.
  VectorTarget previous = GetVector(0x60);
  auto two = SetVector(0x60, second, noop);
  ASSERT_TRUE(GetVector(0x60).ReadEntry(bytes));
  EXPECT_EQ(bytes, second);
  two->Remove(previous);
  // A second removal must change nothing; the vector still has to lead to the first handler.
  two->Remove(previous);
  ASSERT_TRUE(GetVector(0x60).ReadEntry(bytes));
  EXPECT_EQ(bytes, first);

  auto three = SetVector(0x60, third, noop);
  // The first handler no longer holds the vector, so destroying it must not disturb the third.
  one.reset();
  ASSERT_TRUE(GetVector(0x60).ReadEntry(bytes));
  EXPECT_EQ(bytes, third);
  // Destroyed without a previous vector to restore, so the vector ends up null.
  three.reset();
  EXPECT_TRUE(GetVector(0x60).IsNull());
  EXPECT_FALSE(SetVector(0x0C, first, noop)) << "IRQ vectors are not set this way";
}

TEST_F(SoftIntTest, NamesLeftByEndedProcessesAreClearedWhenAVectorIsSet) {
  pid_t gone = fork();
  if (gone == 0) {
    _exit(0);
  }
  // Reaps the child, so that its process number no longer belongs to any process, not even a
  // zombie.
  waitpid(gone, nullptr, 0);
  std::string stale = folder_.Path() + "/.old-60-" + std::to_string(gone) + "-0";
  // The parent of the test is a process other than this one that is still running, so its name
  // must survive.
  std::string live = folder_.Path() + "/.old-60-" + std::to_string(getppid()) + "-0";
  for (const std::string& name : {stale, live}) {
    close(open(name.c_str(), O_CREAT | O_WRONLY, 0600));
  }
  auto handler = SetVector(0x60, Signature, [](Registers&, InterruptCall&) {});
  ASSERT_TRUE(handler);
  EXPECT_NE(access(stale.c_str(), F_OK), 0);
  EXPECT_EQ(access(live.c_str(), F_OK), 0);
}

// Connections that connect and say nothing, as a flood of idle programs would.
std::vector<int> IdleConnections(const std::string& path, int count) {
  std::vector<int> idle;
  for (int i = 0; i < count; ++i) {
    int fd = ConnectRaw(path);
    if (fd >= 0) {
      idle.push_back(fd);
    }
  }
  return idle;
}

void CloseAll(const std::vector<int>& fds) {
  for (int fd : fds) {
    close(fd);
  }
}

TEST_F(SoftIntTest, IdleConnectionsBeyondAnyNumberLeaveThePresenceTestAndCallsServed) {
  HandlerProcess handler = StartTestHandler(0x60);
  ASSERT_TRUE(handler.Ready());
  std::vector<int> idle = IdleConnections(SocketOf(0x60), 200);
  ASSERT_EQ(idle.size(), 200u);

  HandlerEntry bytes{};
  EXPECT_TRUE(GetVector(0x60).ReadEntry(bytes));
  EXPECT_EQ(bytes, Signature);
  CallResult count = CallVector(0x60, WithAh(CountCalls));
  EXPECT_TRUE(count.Answered);
  EXPECT_EQ(count.Regs.Ax, 1);

  // The oldest idle ones made room: each got the entry bytes, then the end.
  std::string answer;
  EXPECT_TRUE(ReadToEnd(idle.front(), answer));
  EXPECT_EQ(answer, std::string(Signature.begin(), Signature.end()));
  CloseAll(idle);
}

TEST_F(SoftIntTest, AHandlerOutOfDescriptorsKeepsAnswering) {
  HandlerProcess handler([] {
    // Set inside the child, so the limit binds the handler and not the test, which opens 100
    // connections itself.
    rlimit few{24, 24};  // a handful of connections beside the process's own descriptors
    if (setrlimit(RLIMIT_NOFILE, &few) != 0) {
      return std::shared_ptr<void>();
    }
    return Hold(SetVector(0x60, Signature, TestHandler()));
  });
  ASSERT_TRUE(handler.Ready());
  std::vector<int> idle = IdleConnections(SocketOf(0x60), 100);

  for (int round = 0; round < 3; ++round) {
    HandlerEntry bytes{};
    EXPECT_TRUE(GetVector(0x60).ReadEntry(bytes)) << round;
    CallResult count = CallVector(0x60, WithAh(CountCalls));
    EXPECT_TRUE(count.Answered) << round;
    // The count rises by exactly one each round, so no call was lost or served twice.
    EXPECT_EQ(count.Regs.Ax, round + 1);
  }
  CloseAll(idle);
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
  // Blocks until the call ends, so a test should kill the previous handler first or it waits for
  // the call to time out.
  ~CallHandedOn() { thread_.join(); }
  bool Started() {
    // Only the previous handler writes dots for these functions, so the first one proves that the
    // call went through the chain.
    return WaitUntil([this] { return dots_ > 0; });
  }
  size_t Dots() const { return dots_; }
  bool Done() const { return done_; }

 private:
  // Written by the calling thread and read by the test, hence atomic.
  std::atomic<size_t> dots_ = 0;
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

TEST_F(SoftIntTest, ASlowPreviousHandlerHoldsUpNoCallOfTheHandlerItself) {
  // Chatter keeps the handed-on call busy with text, while Hang leaves it silent; neither may
  // block the chaining handler.
  for (uint8_t slow : {Chatter, Hang}) {
    SCOPED_TRACE(slow);
    HandlerProcess old = StartTestHandler(0x60, OtherEntry);
    ASSERT_TRUE(old.Ready());
    HandlerProcess chaining([] {
      auto previous = std::make_shared<VectorTarget>(GetVector(0x60));
      return Hold(SetVector(0x60, Signature, ChainingHandler(previous)));
    });
    ASSERT_TRUE(chaining.Ready());
    {
      CallHandedOn handedOn(0x60, slow);
      ASSERT_TRUE(handedOn.Started());
      HandlerEntry bytes{};
      EXPECT_TRUE(GetVector(0x60).ReadEntry(bytes));
      CallResult own = CallVector(0x60, WithAh(0x30));
      EXPECT_TRUE(own.Answered);
      EXPECT_EQ(own.Console, "new ");
      EXPECT_FALSE(handedOn.Done()) << "answered while the previous handler still holds its call";
      old.Kill();  // ends the call handed on
    }
  }
}

TEST_F(SoftIntTest, RemovingAHandlerDoesNotWaitForACallHandedOn) {
  HandlerProcess old = StartTestHandler(0x60, OtherEntry);
  ASSERT_TRUE(old.Ready());
  auto previous = std::make_shared<VectorTarget>(GetVector(0x60));
  // Installed in the test process itself, so that Remove can be called directly while the
  // handed-on call is still running.
  auto chaining = SetVector(0x60, Signature, ChainingHandler(previous));
  ASSERT_TRUE(chaining);
  CallHandedOn handedOn(0x60, Chatter);
  ASSERT_TRUE(handedOn.Started());
  chaining->Remove(*previous);
  // The previous handler would write a dot every 20 ms until the call's 10 s limit: the removal
  // came long before that.
  EXPECT_LT(handedOn.Dots(), 250u);
  EXPECT_FALSE(GetVector(0x60).IsNull()) << "the vector is back with the previous handler";
  // Ends the handed-on call, so that the join in the destructor of handedOn returns soon.
  old.Kill();
}

}  // namespace
