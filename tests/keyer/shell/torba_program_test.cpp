// SPDX-License-Identifier: GPL-3.0-or-later
// The built program as the operator starts it: every byte it writes and its exit code.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/dos/soft_int.h"
#include "platform/line/line_client.h"
#include "protocol/keyer_protocol.h"
#include "tests/support/child_process.h"
#include "tests/support/status_reports.h"
#include "torba_process.h"

namespace {

using Args = std::vector<std::string>;

const std::string Usage =
    "Invalid call. Use: TORBA X {M} {P} {S} {I}\r\n"
    "X=COM (1,2) must be defined\r\n"
    "M=Monitor (0,1)\r\n"
    "P=Paddle interface connected (0,1)\r\n"
    "S=Squeeze (0,1)\r\n"
    "I=Soft. Interrupt no. ($60-$FF), default $60\r\n"
    "\r\n";
const std::string BadInterrupt = "Invalid soft. interrupt, must be 96-255 ($60-$FF)\r\n\r\n";
const std::string Banner = "\r\nTORBA Utility V 2.21 b\r\n\r\n";
const std::string& LastLine = StatusReportLastLine;

// Builds the expected status report. The two delays are the same in each case, and the interrupt
// is printed in decimal, so a command line with $61 is expected to show 97.
std::string Report(int port, bool monitor, bool paddle, bool iambic, int interrupt) {
  auto on = [](bool enabled) { return enabled ? " enabled\r\n" : " disabled\r\n"; };
  return "CWPORT = COM" + std::to_string(port) + ":\r\n" + "Speaker monitor" + on(monitor) +
         "Paddle interface" + on(paddle) + "Iambic keying" + on(iambic) +
         "PTT Delay= 52ms   VoxDelay=260ms\r\n" + "Soft Interrupt " + std::to_string(interrupt) +
         "\r\n" + LastLine;
}
const std::string BuiltInReport = Report(1, true, true, true, 96);

// Gives the command line as typed, so that a failure inside a loop names its case.
std::string Joined(const Args& args) {
  std::string text = "torba";
  for (const std::string& arg : args) {
    text += " " + arg;
  }
  return text;
}

TEST(TorbaProgram, RefusedCommandLinesPrintTheirMessageAndExitWithOne) {
  VectorFolder folder;
  // Output is a reference to one of the message strings above, which live as long as the program,
  // so the table holds no copies of them.
  struct Case {
    Args Line;
    const std::string& Output;
  } cases[] = {
      {{}, Usage},
      {{"3"}, Usage},
      {{"12"}, Usage},
      {{"123"}, Usage},
      {{"1x"}, Usage},
      {{"0", "1"}, Usage},
      {{"1", "1", "1", "1", "95"}, BadInterrupt},
      {{"1", "1", "1", "1", "256"}, BadInterrupt},
      {{"1", "1", "1", "1", "$100"}, BadInterrupt},
      {{"1", "1", "1", "1", "-1"}, BadInterrupt},
      {{"1", "1", "1", "1", "9x"}, BadInterrupt},
      {{"7", "1", "1", "1", "9x"}, BadInterrupt},  // the interrupt is tested first
  };
  // These runs do not ask for the foreground, because a refused command line ends by itself. The
  // interrupt cases sit just outside the range: 95 is one below 96, and both 256 and $100 are one
  // above 255. "-1" is refused as well, since it counts as 65535 when compared unsigned.
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.Line));
    TorbaProcess torba(folder.Path(), c.Line);
    EXPECT_EQ(torba.Wait(Bound), 1);
    EXPECT_EQ(torba.Out(), c.Output);
  }
}

// Each start in the foreground: the whole output up to the report, then SIGTERM ends it with 0.
TEST(TorbaProgram, AcceptedCommandLinesInstallWithTheirSettings) {
  VectorFolder folder;
  // The port goes by the exact text: "2" selects COM2, while "02", "+2" and "$2" are accepted but
  // give COM1. A setting is switched off by exactly "0"; "00", "x" or a missing argument leaves it
  // enabled.
  struct Case {
    Args Line;
    std::string Report;
  } cases[] = {
      {{"1"}, Report(1, true, true, true, 96)},
      {{"01"}, Report(1, true, true, true, 96)},
      {{"2"}, Report(2, true, true, true, 96)},
      {{"02"}, Report(1, true, true, true, 96)},
      {{"+2"}, Report(1, true, true, true, 96)},
      {{"$2"}, Report(1, true, true, true, 96)},
      {{"1", "0", "0", "0", "$61"}, Report(1, false, false, false, 97)},
      {{"2", "00", "1", "x"}, Report(2, true, true, true, 96)},
      {{"1", "1", "0"}, Report(1, true, false, true, 96)},
      {{"1", "1", "1", "1", "96"}, Report(1, true, true, true, 96)},
      {{"1", "1", "1", "1", "$60"}, Report(1, true, true, true, 96)},
      {{"1", "$61"}, Report(1, true, true, true, 96)},  // I counts only in the fifth place
      {{"1", "1", "1", "1", "$ff", "extra"}, Report(1, true, true, true, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.Line));
    // In the foreground the process that serves the vector is the one started here, so Signal and
    // Wait reach it directly.
    TorbaProcess torba(folder.Path(), c.Line, {{"TORBA_FOREGROUND", "1"}});
    // Output arrives in pieces, so the comparison must wait for the last line of the report.
    ASSERT_TRUE(torba.WaitForOutput(LastLine, Bound)) << torba.Out() << torba.Err();
    EXPECT_EQ(torba.Out(), Banner + "Software int. OK\r\n\r\n" + c.Report);
    torba.Signal(SIGTERM);
    EXPECT_EQ(torba.Wait(Bound), 0);
    EXPECT_EQ(torba.Out(), Banner + "Software int. OK\r\n\r\n" + c.Report) << "nothing after it";
  }
}

TEST(TorbaProgram, AVectorInUseRingsTwiceAndItsOwnerGetsItBack) {
  VectorFolder folder;
  const HandlerEntry foreign{0xEB, 0x08, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90};
  // This handler lives in the test process. The values it puts in Bx and Flags show later that a
  // call really reached it.
  auto previous = SetVector(0x60, foreign, [](Registers& regs, InterruptCall&) {
    regs.Bx = 0x4242;
    regs.Flags = 0x0001;
  });
  ASSERT_TRUE(previous);
  {
    // The inner block ends torba before the vector is read again below, while previous, declared
    // outside it, keeps the first handler installed underneath.
    TorbaProcess torba(folder.Path(), {"1"}, {{"TORBA_FOREGROUND", "1"}});
    ASSERT_TRUE(torba.WaitForOutput(LastLine, Bound)) << torba.Err();
    EXPECT_EQ(torba.Out(),
              Banner + "\a\aSoftware int. in use, read doc file\r\n\r\n" + BuiltInReport);
    EXPECT_TRUE(KeyerLoaded(0x60));

    // Another function goes on to the handler that was there before, and its answer comes back.
    Registers regs;
    // The high byte 0x31 is not the keyer's function 0x30, so torba hands the call on. Ax and Cx
    // must come back untouched because the earlier handler writes neither.
    regs.Ax = 0x3101;
    regs.Cx = 0x1111;
    ASSERT_TRUE(GetVector(0x60).Call(regs));
    EXPECT_EQ(regs.Ax, 0x3101);
    EXPECT_EQ(regs.Bx, 0x4242);
    EXPECT_EQ(regs.Cx, 0x1111);
    EXPECT_EQ(regs.Flags, 0x0001);

    torba.Signal(SIGTERM);
    EXPECT_EQ(torba.Wait(Bound), 0);
    // The hidden name by which it reached the previous handler goes when it ends.
    const std::string itsOwn = ".old-60-" + std::to_string(torba.Pid()) + "-";
    // The prefix holds torba's pid and a closing dash, so names left by other processes do not
    // count: ".old-60-123-" does not match a name made by process 1234.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(itsOwn)) << entry.path();
    }
  }
  // The entry starts as zeros, so the comparison below can succeed only if the bytes were really
  // read from the vector.
  HandlerEntry entry{};
  ASSERT_TRUE(GetVector(0x60).ReadEntry(entry));
  EXPECT_EQ(entry, foreign) << "the vector is given back to its previous handler";
}

TEST(TorbaProgram, AForegroundSettingOtherThanOneIsSaidAndTheKeyerGoesResident) {
  VectorFolder folder;
  TorbaProcess torba(folder.Path(), {"1"}, {{"TORBA_FOREGROUND", "yes"}});
  EXPECT_EQ(torba.Wait(Bound), 0) << "resident";
  EXPECT_TRUE(torba.Err().starts_with("torba: TORBA_FOREGROUND=yes is not 1: going resident\n"))
      << torba.Err();
  // Wait has collected the process that was started, but the resident one goes on. It is found by
  // its vector and must be ended here, or it would outlive the test.
  const pid_t resident = VectorOwner(folder.Path(), 0x60);
  ASSERT_GT(resident, 0);
  EXPECT_TRUE(TerminateAndWait(resident, Bound));
}

TEST(TorbaProgram, KeyerCallsComeBackWithAhClearedAndOtherFunctionsUnchanged) {
  VectorFolder folder;
  TorbaProcess torba(folder.Path(), {"1"}, {{"TORBA_FOREGROUND", "1"}});
  ASSERT_TRUE(torba.WaitForOutput(LastLine, Bound)) << torba.Err();
  VectorTarget keyer = GetVector(0x60);

  // Ax comes first: 0x30 in its high byte selects the keyer and 0x12 is the low byte. Only the
  // high byte is cleared, so 0x3012 returns as 0x0012 and the other nine values stay.
  Registers regs{0x3012, 1, 2, 3, 4, 5, 6, 7, 8, 0x0246};
  ASSERT_TRUE(keyer.Call(regs));
  EXPECT_EQ(regs, (Registers{0x0012, 1, 2, 3, 4, 5, 6, 7, 8, 0x0246}));

  // No previous handler: a call for another function returns exactly as it went in.
  regs = Registers{0x4C00, 1, 2, 3, 4, 5, 6, 7, 8, 0x0203};
  ASSERT_TRUE(keyer.Call(regs));
  EXPECT_EQ(regs, (Registers{0x4C00, 1, 2, 3, 4, 5, 6, 7, 8, 0x0203}));

  std::string console;
  regs = Registers{};
  regs.Ax = 0x300E;
  // What the handler writes to the console is delivered to the callback in the calling process,
  // not to torba's own standard output.
  ASSERT_TRUE(keyer.Call(regs, {}, [&](std::string_view text) { console += text; }));
  EXPECT_EQ(console, "bremt ACTIVE\r\n");
  EXPECT_EQ(regs.Ax, 0x000E);

  torba.Signal(SIGTERM);
  EXPECT_EQ(torba.Wait(Bound), 0);
  // Nothing held this vector before torba, so its end leaves no handler to give it back to.
  EXPECT_FALSE(KeyerLoaded(0x60)) << "the vector is null again";
}

TEST(TorbaProgram, AVectorThatCannotBeSetEndsWithUnableToInstall) {
  VectorFolder folder;
  // A vector folder open to others is refused, so the command vector cannot be set.
  std::filesystem::permissions(folder.Path(), std::filesystem::perms::all);
  TorbaProcess torba(folder.Path(), {"1"}, {{"TORBA_FOREGROUND", "1"}});
  EXPECT_EQ(torba.Wait(Bound), 1);
  EXPECT_TRUE(torba.Out().starts_with(Banner)) << torba.Out();
  EXPECT_TRUE(torba.Out().ends_with("\r\nUnable to install TORBA\r\n\r\n")) << torba.Out();
  EXPECT_FALSE(torba.Err().empty()) << "the reason is given";
  // Exactly one newline means that the reason is given once, on a single line.
  EXPECT_EQ(std::count(torba.Err().begin(), torba.Err().end(), '\n'), 1) << torba.Err();
  EXPECT_NE(torba.Err().find("must belong to you"), std::string::npos) << torba.Err();
  // Both the free and the in-use message begin with these words, so one search rules out either.
  EXPECT_EQ(torba.Out().find("Software int."), std::string::npos) << "no vector is called free";
}

// Names the device asked for, why it did not open and what to do; nothing is installed, so
// the folder the keyer would have used stays empty.
TEST(TorbaProgram, AComDeviceThatCannotBeUsedEndsWithItsReasonAndInstallsNothing) {
  VectorFolder folder;
  struct Case {
    std::string Device;
    std::string Reason;
    std::string Fix;
  } cases[] = {
      {folder.Path() + "-no-such-tty", "No such file or directory", "ls -l /dev/serial/by-id/"},
      {"/dev/null", "has no modem lines", "ls -l /dev/serial/by-id/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Device);
    TorbaProcess torba(folder.Path(), {"1"}, {{"TORBA_COM1", c.Device}});
    EXPECT_EQ(torba.Wait(Bound), 1);
    EXPECT_EQ(torba.Out(), Banner + "Unable to install TORBA\r\n\r\n");
    EXPECT_EQ(std::count(torba.Err().begin(), torba.Err().end(), '\n'), 1) << torba.Err();
    EXPECT_TRUE(torba.Err().starts_with("torba: COM1: ")) << torba.Err();
    EXPECT_NE(torba.Err().find(c.Device), std::string::npos) << torba.Err();
    EXPECT_NE(torba.Err().find(c.Reason), std::string::npos) << torba.Err();
    EXPECT_NE(torba.Err().find(c.Fix), std::string::npos) << torba.Err();
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path())) << "no vector, no line, no record";
  }
}

TEST(TorbaProgram, ADeviceTheUserMayNotOpenNamesItsGroup) {
  VectorFolder folder;
  const std::string closed = folder.Path() + "-closed-tty";
  { std::ofstream(closed).put('x'); }
  std::filesystem::permissions(closed, std::filesystem::perms::none);
  // Every device opens for root: there the keyer runs as nobody, in a folder of nobody's.
  const bool root = geteuid() == 0;
  constexpr uid_t Nobody = 65534;
  if (root) {
    ASSERT_EQ(chown(folder.Path().c_str(), Nobody, Nobody), 0);
  }
  const char* bin = std::getenv("TORBA_BIN");
  std::vector<std::string> argv{std::string(bin ? bin : ".") + "/torba", "1"};
  if (root) {
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  ChildProcess torba(argv, EnvironmentWith({{"TORBA_VECTORS", folder.Path()},
                                            {"TORBA_SIDETONE", "none"},
                                            {"TORBA_FOREGROUND", ""},
                                            {"TORBA_COM2", ""},
                                            {"TORBA_TRACE", ""},
                                            {"TORBA_COM1", closed}}));
  const std::optional<int> code = torba.Wait(Bound);
  std::filesystem::remove(closed);
  if (root && code == 127) {
    GTEST_SKIP() << "nobody may not run the built keyer here: " << torba.Err();
  }
  EXPECT_EQ(code, 1);
  EXPECT_NE(torba.Err().find("Permission denied"), std::string::npos) << torba.Err();
  EXPECT_NE(torba.Err().find("ls -l " + closed), std::string::npos) << torba.Err();
  EXPECT_NE(torba.Err().find("dialout"), std::string::npos) << torba.Err();
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

// Runs a bash line (pipefail: its exit code is torba's unless a reader fails) with the test's
// vector folder; torba is $TORBA_BIN/torba.
int RunShellLine(const std::string& folder, const std::string& line) {
  std::vector<std::string> argv{"/bin/bash", "-c", "set -o pipefail; " + line};
  ChildProcess shell(argv, EnvironmentWith({{"TORBA_VECTORS", folder},
                                            {"TORBA_SIDETONE", "none"},
                                            {"TORBA_COM1", ""},
                                            {"TORBA_FOREGROUND", ""}}));
  return shell.Wait(Bound).value_or(-1);
}

// Whether the keyer on vector 60h answers, and its virtual line takes a client; then it is
// ended and leaves nothing behind.
void ExpectLiveKeyerThenEndIt(const std::string& folder) {
  EXPECT_TRUE(KeyerLoaded(0x60));
  std::string error;
  EXPECT_TRUE(LineClient::Attach(1, &error)) << error;
  const pid_t resident = VectorOwner(folder, 0x60);
  ASSERT_GT(resident, 0);
  EXPECT_TRUE(TerminateAndWait(resident, Bound));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(TorbaProgram, AReaderThatGoesAwayLeavesTheKeyerResident) {
  VectorFolder folder;
  TempFolder scratch;
  // The reader has gone before the keyer writes a byte (it says so through a FIFO first):
  // every write the keyer makes fails.
  const std::string fifo = scratch.Path() + "/reader-gone";
  EXPECT_EQ(RunShellLine(folder.Path(), "mkfifo " + fifo + "; { read -r _ <" + fifo +
                                            "; \"$TORBA_BIN/torba\" 1 2>/dev/null; } | "
                                            "{ exec 0<&-; echo gone >" +
                                            fifo + "; }"),
            0);
  ExpectLiveKeyerThenEndIt(folder.Path());
  // As a person types it: head leaves after the report's first lines.
  EXPECT_EQ(RunShellLine(folder.Path(), "\"$TORBA_BIN/torba\" 1 2>/dev/null | head -6 >/dev/null"),
            0);
  ExpectLiveKeyerThenEndIt(folder.Path());
}

// As the service runs it: in the foreground, keying a USB adapter that is then unplugged (its
// modem-line calls fail with EIO from then on). The keyer says so in one line and ends with 1,
// for the service to start it again, and leaves nothing behind.
// torba's environment for keying a stand-in adapter at path that a test can unplug.
std::map<std::string, std::string> UnpluggableAdapter(const std::string& path) {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  return {{"TORBA_COM1", path},
          {"UNPLUGGED_TTY", path},
          {"LD_PRELOAD", UNPLUGGED_TTY_LIBRARY},
          // The sanitizers' run-time is in the program, so it does come first.
          {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"}};
}

TEST(TorbaProgram, AnAdapterUnpluggedWhileTheKeyerRunsEndsItWithOne) {
  VectorFolder folder;
  TempFolder devices;
  const std::string adapter = devices.Path() + "/ttyUSB0";
  std::map<std::string, std::string> env = UnpluggableAdapter(adapter);
  env["TORBA_FOREGROUND"] = "1";
  TorbaProcess torba(folder.Path(), {"1"}, env);
  ASSERT_TRUE(torba.WaitForOutput(LastLine, Bound)) << torba.Err();
  ASSERT_TRUE(torba.WaitFor(ChildProcess::Stream::Err, "torba: COM1 keys " + adapter + "\n", Bound))
      << torba.Err();
  EXPECT_TRUE(KeyerLoaded(0x60));

  std::ofstream(adapter + ".unplugged").put('x');
  EXPECT_EQ(torba.Wait(Bound), 1);
  const std::string gone = "torba: COM1: " + adapter + " has gone (TIOCM";
  const size_t at = torba.Err().find(gone);
  ASSERT_NE(at, std::string::npos) << torba.Err();
  const std::string line = torba.Err().substr(at, torba.Err().find('\n', at) - at);
  EXPECT_TRUE(
      line.ends_with(": Input/output error): key up, PTT off; the keyer ends with exit "
                     "code 1"))
      << line;
  EXPECT_EQ(std::count(torba.Err().begin(), torba.Err().end(), '\n'),
            std::count(torba.Err().begin(), torba.Err().begin() + static_cast<long>(at), '\n') + 1)
      << "said once, and nothing after it: " << torba.Err();
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path())) << "no vector, no record";
}

// The names in folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A resident keyer holds its vector, its virtual line and its port record (and a private link
// when it found its vector in use); a signal that kills it, a crash of one of its threads
// included, takes them away.
TEST(TorbaProgram, ASignalThatKillsTheKeyerLeavesNoRuntimeFile) {
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);  // a crash here is on purpose
  VectorFolder folder;
  for (int number : {SIGSEGV, SIGABRT, SIGQUIT, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(strsignal(number));
    TorbaProcess torba(folder.Path(), {"1"});
    ASSERT_EQ(torba.Wait(Bound), 0) << torba.Err();
    const pid_t resident = VectorOwner(folder.Path(), 0x60);
    ASSERT_GT(resident, 0);
    EXPECT_EQ(Names(folder.Path()),
              (std::vector<std::string>{"com1.line", "int60", "keyer-60.port"}));
    ASSERT_TRUE(SignalAndWait(resident, number, Bound));
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{});
  }
}

TEST(TorbaProgram, AnInstallThatFailsHalfwayLeavesNoRuntimeFile) {
  VectorFolder folder;
  // A folder where the vector's socket would go: the line is open by the time the vector is
  // set, and setting it fails.
  std::filesystem::create_directories(folder.Path() + "/int60/in-the-way");
  TorbaProcess torba(folder.Path(), {"1"}, {{"TORBA_FOREGROUND", "1"}});
  EXPECT_EQ(torba.Wait(Bound), 1);
  EXPECT_TRUE(torba.Out().ends_with("Unable to install TORBA\r\n\r\n")) << torba.Out();
  EXPECT_NE(torba.Err().find("cannot set vector 60h"), std::string::npos) << torba.Err();
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"int60"}) << "only what was there";
}

// A keyer killed outright (SIGKILL) cannot clean up: the next start replaces what it left.
TEST(TorbaProgram, AStartReplacesTheFilesOfAKeyerThatIsGone) {
  VectorFolder folder;
  {
    TorbaProcess torba(folder.Path(), {"1"});
    ASSERT_EQ(torba.Wait(Bound), 0) << torba.Err();
  }
  ASSERT_TRUE(SignalAndWait(VectorOwner(folder.Path(), 0x60), SIGKILL, Bound));
  EXPECT_EQ(Names(folder.Path()), (std::vector<std::string>{"com1.line", "int60", "keyer-60.port"}))
      << "left behind";
  ChildProcess refused({TORBA_LINE_PROGRAM, "--once"}, EnvironmentWith({}));
  EXPECT_EQ(refused.Wait(Bound), 1);
  EXPECT_NE(refused.Err().find("Connection refused (start one with torba 1"), std::string::npos)
      << refused.Err();

  TorbaProcess again(folder.Path(), {"1"});
  ASSERT_EQ(again.Wait(Bound), 0) << again.Err();
  EXPECT_TRUE(again.Out().find("Software int. OK") != std::string::npos) << again.Out();
  ExpectLiveKeyerThenEndIt(folder.Path());
}

// Gone between its opening and the keyer going resident: nothing stays resident, and the
// shell gets 1, not the 0 of a keyer that went resident.
TEST(TorbaProgram, AnAdapterThatGoesWhileTheKeyerInstallsEndsTheInstall) {
  VectorFolder folder;
  TempFolder devices;
  const std::string adapter = devices.Path() + "/ttyUSB0";
  std::ofstream(adapter + ".unplugging").put('x');
  TorbaProcess torba(folder.Path(), {"1"}, UnpluggableAdapter(adapter));
  EXPECT_EQ(torba.Wait(Bound), 1);
  EXPECT_TRUE(torba.Out().ends_with("Unable to install TORBA\r\n\r\n")) << torba.Out();
  EXPECT_NE(torba.Err().find(adapter + " has gone (TIOCMGET: Input/output error)"),
            std::string::npos)
      << torba.Err();
  EXPECT_FALSE(KeyerLoaded(0x60));
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

}  // namespace
