// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/trace_line.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "keyer/engine/keyer_state.h"
#include "keyer/engine/timebase.h"
#include "platform/edge_timing.h"
#include "platform/notice.h"
#include "platform/pc/machine.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

using namespace std::chrono_literals;

namespace {

// Stands in for a real line under the trace: edges posted to it vanish, and its inputs are
// whatever a test puts in Held, so the file shows only what the trace itself recorded.
struct PaddleLine : ModemLine {
  void Post(const LineEdge&) override {}
  uint8_t Inputs(LineStamp) override { return Held; }
  uint8_t Held = LineInputsIdle;
};

// Turns a tick count into whole microseconds at 1920 ticks a second, rounding down: tick 10 gives
// 5208 and tick 296 gives 154166. The multiplication must come first, since dividing first would
// give 0 for each tick below 1920.
int64_t TickUs(uint64_t tick) {
  return static_cast<int64_t>(tick * 1'000'000 / 1920);
}

TEST(TraceLineTest, WritesEveryLineChangeAtItsTicksTimeAsVcd) {
  TempFolder folder;
  std::string path = folder.Path() + "/keying.vcd";
  auto paddle = std::make_unique<PaddleLine>();
  // Taken before the pointer is moved, so the handler can still change the contacts once the line
  // is behind the trace.
  PaddleLine& contacts = *paddle;
  std::unique_ptr<ModemLine> inner = std::move(paddle);
  std::string error;
  auto trace = TraceLine::Open(inner, path, 1, &error);
  ASSERT_TRUE(trace) << error;

  // The handler moves the contacts itself, which only a handler run once at its time may do.
  Machine machine(Machine::TimeSource::Virtual, Machine::Stepping::EveryTick);
  machine.ConnectLine(1, *trace);
  KeyerState state;
  uint64_t keyDown = 0, keyUp = 0, dotClosed = 0;
  machine.SetInterruptVector(0x0C, [&] {
    ServiceUart(state, machine.Io());
    uint64_t tick = machine.CharacterTimes(1);
    // ServiceUart has already run for this tick, so the closed contact is first read at tick 101.
    // That is why the expected time comes from dotClosed and not from 100.
    if (tick == 100)
      contacts.Held = LineCts | LineDcd;  // the dot paddle closes
    if (tick == 101)
      dotClosed = tick;  // seen by this tick's MSR read
    if (tick == 10)
      WriteLines(state, machine.Io(), McrPtt);
    if (tick == 200)
      keyDown = tick, WriteLines(state, machine.Io(), McrKey);
    if (tick == 296)
      keyUp = tick, WriteLines(state, machine.Io(), McrPtt);
    EndInterrupt(machine.Io());
  });
  ActivateTimebase(state, machine.Io());
  // One second is 1920 ticks, well past the last change at tick 296.
  machine.RunFor(1s);
  trace.reset();

  std::string vcd = ReadWholeFile(path);
  EXPECT_NE(vcd.find("$timescale 1 us $end"), std::string::npos);
  for (const char* signal : {"DTR", "RTS", "CTS", "DSR", "RI", "DCD"}) {
    EXPECT_NE(vcd.find(std::string(" ") + signal + " $end"), std::string::npos) << signal;
  }
  // Comparing from here to the end of the file also proves that nothing was written twice or
  // besides the four changes.
  std::string body = vcd.substr(vcd.find("$enddefinitions"));
  // The signals take the codes ! " # $ % & in the order DTR, RTS, CTS, DSR, RI, DCD. At time 0
  // both outputs are low, and the idle inputs have only RI low.
  std::string expected = "$enddefinitions $end\n#0\n$dumpvars\n0!\n0\"\n1#\n1$\n0%\n1&\n$end\n";
  expected += "#" + std::to_string(TickUs(10)) + "\n1\"\n";
  expected += "#" + std::to_string(TickUs(dotClosed)) + "\n0$\n";
  // Only DTR changes here: RTS, raised at tick 10, stays up while the key is down, so it gets no
  // second record.
  expected += "#" + std::to_string(TickUs(keyDown)) + "\n1!\n";
  expected += "#" + std::to_string(TickUs(keyUp)) + "\n0!\n";
  EXPECT_EQ(body, expected);
}

// An edge posted before its time is traced once it stands, and never when it is taken back.
TEST(TraceLineTest, AnEdgePostedAheadIsTracedOnlyOnceItStands) {
  TempFolder folder;
  std::string path = folder.Path() + "/ahead.vcd";
  std::unique_ptr<ModemLine> inner = std::make_unique<PaddleLine>();
  std::string error;
  auto trace = TraceLine::Open(inner, path, 1, &error);
  ASSERT_TRUE(trace) << error;
  // Ten seconds ahead, so none of the edges posted for this time falls due by the clock while the
  // test runs.
  const int64_t far = MonotonicNs() + 10'000'000'000;
  trace->Post({LineRts, {10, TickUs(10) * 1000}});
  trace->Post({LineRts | LineDtr, {20, TickUs(20) * 1000}, far});
  EXPECT_TRUE(trace->CancelAfter(far - 1));  // an outside event came first: never traced
  // Has the same outputs as the edge taken back. Had that one been traced, the DTR change would
  // carry the time of tick 20 instead of tick 30.
  trace->Post({LineRts | LineDtr, {30, TickUs(30) * 1000}, far});
  trace->Post({LineRts, {40, TickUs(40) * 1000}, far + 1});  // the one before stands
  trace->Post({0, {50, TickUs(50) * 1000}, far + 2});        // not due at the close: dropped
  trace.reset();
  std::string vcd = ReadWholeFile(path);
  // Skips the initial values: the search starts at $dumpvars, and 5 is the length of "$end" with
  // its newline.
  std::string body = vcd.substr(vcd.find("$end\n", vcd.find("$dumpvars")) + 5);
  EXPECT_EQ(body, "#" + std::to_string(TickUs(10)) + "\n1\"\n#" + std::to_string(TickUs(30)) +
                      "\n1!\n#" + std::to_string(TickUs(40)) + "\n0!\n");
}

TEST(TraceLineTest, UnwritableFileLeavesTheLineUntraced) {
  std::unique_ptr<ModemLine> inner = std::make_unique<PaddleLine>();
  std::string error;
  EXPECT_EQ(TraceLine::Open(inner, "/nonexistent/folder/t.vcd", 1, &error), nullptr);
  // A failed Open leaves the line with the caller, who can go on using it without a trace.
  EXPECT_TRUE(inner);
  EXPECT_NE(error.find("cannot write the trace /nonexistent/folder/t.vcd"), std::string::npos);
}

TEST(TraceLineTest, AKeyerKilledWhileItTracesLeavesWholeChangesOnly) {
  TempFolder folder;
  const std::string path = folder.Path() + "/killed.vcd";
  pid_t tracer = fork();
  if (tracer == 0) {
    std::unique_ptr<ModemLine> inner = std::make_unique<PaddleLine>();
    std::string error;
    auto trace = TraceLine::Open(inner, path, 1, &error);
    // If Open failed, the loop is skipped and the child exits, so the parent's wait for a growing
    // file fails. Otherwise only the kill ends the loop.
    for (uint64_t tick = 1; trace; ++tick) {
      // Odd ticks raise DTR and even ticks drop it, so each post is a real change and adds to the
      // file.
      trace->Post({static_cast<uint8_t>(tick % 2 ? LineDtr | LineRts : LineRts),
                   {tick, TickUs(tick) * 1000}});
      if (tick % 16 == 0) {
        usleep(1000);
      }
    }
    // Leaves without running the exit handlers and test teardown the child inherited from the
    // parent.
    _exit(1);
  }
  ASSERT_GT(tracer, 0);
  EXPECT_TRUE(WaitUntil([&] { return ReadWholeFile(path).size() > 100'000; }));
  kill(tracer, SIGKILL);
  // Once the child is reaped nothing more can be written, so the file read below is final.
  waitpid(tracer, nullptr, 0);

  std::string vcd = ReadWholeFile(path);
  ASSERT_FALSE(vcd.empty());
  EXPECT_EQ(vcd.back(), '\n');
  std::istringstream lines(vcd.substr(vcd.find("$end\n", vcd.find("$dumpvars")) + 5));
  std::string line;
  int64_t last = -1;
  while (std::getline(lines, line)) {
    if (line[0] == '#') {
      const int64_t time = std::stoll(line.substr(1));
      EXPECT_GE(time, last);
      last = time;
    } else {
      // An empty line also ends up here and fails on its size.
      EXPECT_TRUE(line.size() == 2 && (line[0] == '0' || line[0] == '1')) << line;
    }
  }
  EXPECT_GT(last, 0);
}

TEST(TraceLineTest, AFileThatIsNoFileOrIsFullIsRefusedAndTheLineStaysUntraced) {
  TempFolder folder;
  const std::string fifo = folder.Path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string Path;
    std::string Error;
  } cases[] = {
      {fifo, "cannot write the trace " + fifo + ": it is a FIFO"},
      {"/dev/full", "cannot write the trace /dev/full: No space left on device"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ModemLine> inner = std::make_unique<PaddleLine>();
    std::string error;
    EXPECT_EQ(TraceLine::Open(inner, c.Path, 1, &error), nullptr);
    EXPECT_EQ(error, c.Error);
    EXPECT_TRUE(inner) << "the line is left as it was";
  }
}

TEST(OpenComLineTest, ANamedDeviceThatCannotBeUsedGivesNoLineAndOneNotice) {
  NameNotices("torba");  // as the keyer names them
  TempFolder folder;
  setenv("TORBA_VECTORS", folder.Path().c_str(), 1);
  setenv("TORBA_COM2", "/nonexistent/ttyUSB7", 1);
  // The trace would land in the same empty folder as the other files, so the last check catches
  // either.
  setenv("TORBA_TRACE", (folder.Path() + "/com2.vcd").c_str(), 1);
  testing::internal::CaptureStderr();
  std::unique_ptr<ModemLine> line = OpenComLine(2);
  std::string notices = testing::internal::GetCapturedStderr();
  // The variables are cleared before the checks, so they do not reach later tests in this process.
  unsetenv("TORBA_COM2");
  unsetenv("TORBA_TRACE");
  unsetenv("TORBA_VECTORS");
  EXPECT_FALSE(line) << "never the virtual line in its place";
  // The whole captured text is compared, so a second notice would fail the test as well.
  EXPECT_EQ(notices,
            "torba: COM2: cannot open /nonexistent/ttyUSB7: No such file or directory; is the "
            "adapter plugged in? ls -l /dev/serial/by-id/ shows the names the kernel gives serial "
            "adapters\n");
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path())) << "no socket, no trace";
}

}  // namespace
