// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/resident.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <string>

#include "platform/dos/console.h"
#include "tests/platform/dos/process_support.h"

namespace {

// Runs program as a started program would be: its standard output goes to a pipe the test reads,
// and it may report its process id and its terminate hook on a second pipe.
class StartedProgram {
 public:
  StartedProgram(bool foreground, const std::function<void(int report)>& program) {
    // Orphans of the program (the resident child) come back to this process to be reaped.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    int output[2];
    int report[2];
    if (pipe(output) != 0 || pipe(report) != 0) {
      std::abort();
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(output[0]);
      close(report[0]);
      dup2(output[1], STDOUT_FILENO);
      close(output[1]);
      if (foreground) {
        setenv("TORBA_FOREGROUND", "1", 1);
      } else {
        unsetenv("TORBA_FOREGROUND");
      }
      program(report[1]);
      _exit(99);
    }
    close(output[1]);
    close(report[1]);
    output_ = output[0];
    report_ = report[0];
  }
  ~StartedProgram() {
    close(output_);
    close(report_);
    for (pid_t pid : {pid_, resident_}) {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  }

  // The process that stays: its id as it reported it.
  pid_t ReadResidentPid() {
    if (WaitReadable(report_) &&
        read(report_, &resident_, sizeof(resident_)) == sizeof(resident_)) {
      return resident_;
    }
    return -1;
  }
  char ReadReport() {
    char mark = 0;
    return WaitReadable(report_) && read(report_, &mark, 1) == 1 ? mark : 0;
  }
  bool ReadOutput(std::string& text) { return ReadToEnd(output_, text); }
  // The exit code of pid (the started program or its resident child), or -1 if it was killed.
  static int ExitCode(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
      return -1;
    }
    return WEXITSTATUS(status);
  }
  pid_t Pid() const { return pid_; }
  int ReportFd() const { return report_; }
  void Forget(pid_t pid) { (pid == pid_ ? pid_ : resident_) = -1; }

 private:
  pid_t pid_ = -1;
  pid_t resident_ = -1;
  int output_ = -1;
  int report_ = -1;
};

void ReportPid(int report) {
  pid_t self = getpid();
  if (write(report, &self, sizeof(self)) != sizeof(self)) {
    _exit(98);
  }
}

// A keyer's start: lines before going resident, then resident until a signal ends it.
void GoesResident(int report) {
  PrepareResident();
  ReportPid(report);
  ConsoleWriteLine("one");
  OnTerminate([report] {
    char mark = 'T';
    if (write(report, &mark, 1) != 1) {
      _exit(97);
    }
  });
  ConsoleWriteLine("two");
  TerminateStayResident();
  ConsoleWriteLine("cannot go resident");
  Terminate(1);
}

class ResidentBySignal : public ::testing::TestWithParam<int> {};

TEST_P(ResidentBySignal, ShellGetsZeroAndTheEndOfOutputWhileTheProgramStaysUntilTheSignal) {
  StartedProgram program(false, GoesResident);
  pid_t resident = program.ReadResidentPid();
  ASSERT_GT(resident, 0);
  EXPECT_NE(resident, program.Pid()) << "the resident part runs in a child";

  std::string output;
  ASSERT_TRUE(program.ReadOutput(output)) << "the output must end when the program goes resident";
  EXPECT_EQ(output, "one\r\ntwo\r\n");
  EXPECT_EQ(StartedProgram::ExitCode(program.Pid()), 0);
  program.Forget(program.Pid());
  EXPECT_EQ(kill(resident, 0), 0) << "still resident";
  EXPECT_EQ(getsid(resident), resident) << "it has let go of the terminal's session";

  ASSERT_EQ(kill(resident, GetParam()), 0);
  EXPECT_EQ(program.ReadReport(), 'T') << "the terminate hook runs";
  EXPECT_EQ(StartedProgram::ExitCode(resident), 0);
  program.Forget(resident);
}

INSTANTIATE_TEST_SUITE_P(EndSignals, ResidentBySignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

// Ctrl-C on the terminal reaches the whole process group: the waiting parent and the installing
// child. Neither ends; the child goes resident and stays.
TEST(Resident, CtrlCWhileInstallingEndsNeither) {
  StartedProgram program(false, [](int report) {
    setpgid(0, 0);  // a group of its own, as a shell gives a job
    PrepareResident();
    ReportPid(report);
    kill(0, SIGINT);
    OnTerminate([report] {
      char mark = 'T';
      if (write(report, &mark, 1) != 1) {
        _exit(97);
      }
    });
    ConsoleWriteLine("installed");
    TerminateStayResident();
    Terminate(1);
  });
  const pid_t resident = program.ReadResidentPid();
  ASSERT_GT(resident, 0);
  std::string output;
  ASSERT_TRUE(program.ReadOutput(output));
  EXPECT_EQ(output, "installed\r\n");
  EXPECT_EQ(StartedProgram::ExitCode(program.Pid()), 0) << "the shell gets 0, not an interrupt";
  program.Forget(program.Pid());
  char mark = 0;
  EXPECT_FALSE(WaitReadable(program.ReportFd(), std::chrono::milliseconds(300)) &&
               read(program.ReportFd(), &mark, 1) == 1)
      << "the held Ctrl-C must not end the resident program";
  ASSERT_EQ(kill(resident, SIGTERM), 0);
  EXPECT_EQ(program.ReadReport(), 'T');
  EXPECT_EQ(StartedProgram::ExitCode(resident), 0);
  program.Forget(resident);
}

TEST(Resident, ForegroundStaysInTheSameProcessAndEndsByTheHook) {
  StartedProgram program(true, GoesResident);
  EXPECT_EQ(program.ReadResidentPid(), program.Pid());
  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.ReadReport(), 'T');
  std::string output;
  ASSERT_TRUE(program.ReadOutput(output));
  EXPECT_EQ(output, "one\r\ntwo\r\n");
  EXPECT_EQ(StartedProgram::ExitCode(program.Pid()), 0);
  program.Forget(program.Pid());
}

TEST(Resident, AnEndBeforeGoingResidentGivesTheProgramsOwnCodeAndOutput) {
  struct Case {
    const char* Name;
    void (*Program)(int);
    int ExitCode;
    const char* Output;
  };
  const Case cases[] = {
      {"fails",
       [](int) {
         PrepareResident();
         ConsoleWriteLine("Invalid call");
         Terminate(1);
       },
       1, "Invalid call\r\n"},
      {"other code",
       [](int) {
         PrepareResident();
         ConsoleWrite("x");
         Terminate(7);
       },
       7, "x"},
      {"crashes",
       [](int) {
         PrepareResident();
         ConsoleWrite("y");
         std::abort();
       },
       1, "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartedProgram program(false, c.Program);
    std::string output;
    ASSERT_TRUE(program.ReadOutput(output));
    EXPECT_EQ(output, c.Output);
    EXPECT_EQ(StartedProgram::ExitCode(program.Pid()), c.ExitCode);
    program.Forget(program.Pid());
  }
}

}  // namespace
