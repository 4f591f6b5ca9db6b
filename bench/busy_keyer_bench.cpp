// SPDX-License-Identifier: GPL-3.0-or-later
// The resident keyer kept busy or fed what is not a file, as a hostile local program or a
// careless user would: figures for each case, from a real torba in the foreground.
//
//   busy_keyer_bench [path/to/torba]     (default: torba beside this program's build folder)
//
// 1. 64 and 1000 idle connections on the command vector: presence test and command times, and
//    what a second start does and how long it takes.
// 2. 1020 idle clients on the line (the descriptor limit): how many it takes, its CPU, the
//    command time, and attaching one more.
// 3. A previous handler that hangs (2 s) or keeps writing text (10 s): keyer commands meanwhile,
//    and how long SIGTERM takes.
// 4. TORBA_TRACE and TORBA_SIDETONE=wav: naming a FIFO and /dev/full: time to resident, notices.
// 5. SIGKILL in the middle of a WAV recording: what the header says.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/keyer_calls.h"
#include "platform/dos/soft_int.h"
#include "platform/line/line_client.h"
#include "platform/local_socket.h"
#include "protocol/keyer_protocol.h"

namespace {

// Starts real torba processes in a private vector folder and drives them from outside, through
// vector 60h, their sockets and signals, printing a line for each figure. main makes the folder,
// which the children find through the inherited environment, runs both floods against one keyer,
// and then lets the later cases start their own. A Keyer object ties a process to a scope. Except
// in SecondStart, which wants the clash, one keyer has to be gone before the next starts, because
// they share the vector and the folder. The two paths here are set in main before the first Keyer
// is made.
std::string torbaPath;
std::string folderPath;

double Seconds(int64_t nanoseconds) {
  return static_cast<double>(nanoseconds) / 1e9;
}

// User plus system time of the process in clock ticks, or 0 when its stat file can't be read.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  if (text.empty()) {
    return 0;
  }
  // The second field is the program's name in parentheses and may itself hold spaces or
  // parentheses, so counting starts after the last ')'. The first word read there is field 3, the
  // state; 14 and 15 are user and system time.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long total = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14 || index == 15) {
      total += std::stol(field);
    }
    if (index == 15) {
      break;
    }
  }
  return total;
}

// Blocks for the given seconds and divides by the time that really passed, not the time asked for.
// With 100 ticks a second, 3 ticks over 2.0 s give 1.5 %.
double CpuPercent(pid_t pid, int seconds) {
  const long before = CpuTicks(pid);
  const int64_t start = NowNanoseconds();
  sleep(static_cast<unsigned>(seconds));
  const long after = CpuTicks(pid);
  return 100.0 * static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
         Seconds(NowNanoseconds() - start);
}

// torba with the environment given, its output into a file; SIGTERM when done with.
class Keyer {
 public:
  Keyer(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
        const std::string& log)
      : log_(log) {
    pid_ = fork();
    if (pid_ == 0) {
      // Runs in the child, so this process keeps its own environment. What the map doesn't name is
      // inherited, TORBA_VECTORS included, which is how the child comes to use the bench's folder.
      for (const auto& [name, value] : env) {
        setenv(name.c_str(), value.c_str(), 1);
      }
      // Truncating means Log() returns this run's output alone. Both streams share one open file
      // and so one offset, and don't overwrite each other.
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>("torba")};
      for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
      }
      argv.push_back(nullptr);
      execv(torbaPath.c_str(), argv.data());
      // Reached only if execv failed. _exit leaves without running the parent's exit handlers or
      // flushing its copied stdio buffers a second time; the failure shows as exit code 127 in
      // Wait().
      _exit(127);
    }
  }
  ~Keyer() { End(); }
  pid_t Pid() const { return pid_; }
  std::string Log() const {
    std::ifstream file(log_);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }
  // SIGTERM, and the seconds until it has ended.
  double End() {
    // After End() or Wait(), and after a failed fork, pid_ is -1, and kill with -1 would signal
    // every process this user may signal. The check also lets the destructor follow an explicit
    // End().
    if (pid_ <= 0) {
      return 0;
    }
    const int64_t start = NowNanoseconds();
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return Seconds(NowNanoseconds() - start);
  }
  // Waits for the exit code (a program that ends by itself).
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // A program ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  std::string log_;
};

// These are set over whatever the caller's environment holds, so that a user's own settings don't
// change the figures.
const std::map<std::string, std::string> Foreground = {
    {"TORBA_FOREGROUND", "1"}, {"TORBA_SIDETONE", "none"}, {"TORBA_COM1", ""}, {"TORBA_TRACE", ""}};

// Takes the map by value, so the shared Foreground stays as it is and each case changes one
// setting of its own copy.
std::map<std::string, std::string> With(std::map<std::string, std::string> env,
                                        const std::string& name, const std::string& value) {
  env[name] = value;
  return env;
}

// Seconds until the keyer answers the presence test, or -1 after ten seconds.
double TimeToResident() {
  const int64_t start = NowNanoseconds();
  while (NowNanoseconds() - start < 10'000'000'000) {
    if (KeyerLoaded(0x60)) {
      return Seconds(NowNanoseconds() - start);
    }
    // Polling every 5 ms bounds the resolution of the result: a start reported as 0.050 s may have
    // been ready up to about 5 ms earlier.
    usleep(5000);
  }
  return -1;
}

// Times the two kinds of call in turn, so both see the same load. A failed call is still timed and
// counted in the summary, and one round can add two failures: 200 rounds can report up to 400.
void MeasureCalls(const char* what, int count) {
  std::vector<int64_t> presence, command;
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    int64_t start = NowNanoseconds();
    failed += !KeyerLoaded(0x60);
    presence.push_back(NowNanoseconds() - start);
    start = NowNanoseconds();
    failed += !Command(CmdTsrCheck);
    command.push_back(NowNanoseconds() - start);
  }
  Summarise((std::string(what) + ": presence test").c_str(), presence);
  Summarise((std::string(what) + ": command").c_str(), command);
  if (failed) {
    std::printf("%-40s %d failed\n", what, failed);
  }
}

// Returns the connections that succeeded, perhaps fewer than asked for; the caller owns them and
// ends them with CloseAll.
std::vector<int> IdleConnections(const std::string& path, int count) {
  std::vector<int> idle;
  sockaddr_un address;
  LocalAddress(path, &address);
  for (int i = 0; i < count; ++i) {
    // Non-blocking, so that a full backlog makes connect fail at once instead of hanging the bench
    // until the keyer accepts.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      // Without a descriptor to be had, further rounds would fail the same way.
      break;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      idle.push_back(fd);
    } else {
      close(fd);
    }
  }
  return idle;
}

// Of the connections, those the keyer still holds open (not ended by it).
int StillOpen(const std::vector<int>& fds) {
  int open = 0;
  for (int fd : fds) {
    char buffer[512];
    ssize_t got;
    // Whatever the keyer has sent must be read first, since the end of a stream shows only after
    // its last byte. The loop then stops with 0 for a connection closed by the keyer, or with an
    // error.
    while ((got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
    }
    // Only "nothing to read yet" counts as open; a reset connection gives another error and adds
    // 0.
    open += got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return open;
}

void CloseAll(std::vector<int>& fds) {
  for (int fd : fds) {
    close(fd);
  }
  fds.clear();
}

void SecondStart(const char* what) {
  // Taken before the fork, so the figure covers starting the process as well as its answer.
  const int64_t start = NowNanoseconds();
  // A log of its own: opening the resident keyer's file would truncate it.
  Keyer again({"1"}, Foreground, folderPath + "/second.out");
  const int code = again.Wait();
  const std::string out = again.Log();
  const bool found = out.find("TORBA already loaded") != std::string::npos;
  std::printf("%-40s exit %d in %.3f s: %s\n", what, code, Seconds(NowNanoseconds() - start),
              found ? "found the keyer (already loaded)" : out.substr(0, 60).c_str());
}

// The calls and the second start come before the connections are counted, so the count shows which
// of them outlasted that work. CPU is sampled while they are still open and idle.
void VectorFlood(pid_t keyer) {
  for (int count : {64, 1000}) {
    std::vector<int> idle = IdleConnections(folderPath + "/int60", count);
    std::printf("vector flood: %d idle connections made\n", static_cast<int>(idle.size()));
    const std::string label = "vector flood " + std::to_string(count);
    MeasureCalls(label.c_str(), 200);
    SecondStart((label + ": second torba 1").c_str());
    std::printf("%-40s %d of %d\n", (label + ": still held open").c_str(), StillOpen(idle),
                static_cast<int>(idle.size()));
    std::printf("%-40s %.2f %%\n", (label + ": keyer CPU").c_str(), CpuPercent(keyer, 2));
    CloseAll(idle);
  }
}

void LineFlood(pid_t keyer) {
  std::vector<int> idle = IdleConnections(folderPath + "/com1.line", 1020);
  // Gives the keyer time to take or refuse the connections before they are counted.
  usleep(200000);
  std::printf("line flood: %d connections made, %d held by the keyer\n",
              static_cast<int>(idle.size()), StillOpen(idle));
  std::printf("%-40s %.2f %%\n", "line flood: keyer CPU", CpuPercent(keyer, 3));
  MeasureCalls("line flood", 200);
  int64_t start = NowNanoseconds();
  std::string error;
  auto client = LineClient::Attach(1, &error);
  std::printf("%-40s %.3f s: %s\n", "line flood: one more client",
              Seconds(NowNanoseconds() - start), client ? "attached" : error.c_str());
  SecondStart("line flood: second torba 1");
  CloseAll(idle);
  start = NowNanoseconds();
  // Drops the first client, if it attached, so that the loop measures a fresh attachment. It
  // retries without a pause until one succeeds or ten seconds pass, and the error printed is the
  // last attempt's.
  client = nullptr;
  while (!client && NowNanoseconds() - start < 10'000'000'000) {
    client = LineClient::Attach(1, &error);
  }
  std::printf("%-40s %.3f s: %s\n", "line flood over: a client attaches",
              Seconds(NowNanoseconds() - start), client ? "attached" : error.c_str());
}

// A previous handler on 60h in this process: AH=31h hangs for 2 s, AH=32h writes a dot every
// 10 ms for 10 s.
std::unique_ptr<InstalledHandler> SlowPreviousHandler() {
  const HandlerEntry foreign{0xEB, 0x08, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90};
  return SetVector(0x60, foreign, [](Registers& regs, InterruptCall& call) {
    if (regs.Ah() == 0x31) {
      sleep(2);
    } else if (regs.Ah() == 0x32) {
      for (int dot = 0; dot < 1000; ++dot) {
        call.WriteConsole(".");
        usleep(10000);
      }
    }
  });
}

void SlowPrevious() {
  for (uint8_t slow : {0x31, 0x32}) {
    const char* what = slow == 0x31 ? "hanging previous handler" : "chatty previous handler";
    // Installed before the keyer starts, so that the keyer finds it on the vector and has
    // something to hand calls on to.
    auto previous = SlowPreviousHandler();
    Keyer keyer({"1"}, Foreground, folderPath + "/chained.out");
    TimeToResident();
    std::atomic<bool> done = false;
    int64_t handedOnTime = 0;
    std::thread handedOn([&] {
      const int64_t start = NowNanoseconds();
      Registers regs;
      regs.SetAh(slow);
      GetVector(0x60).Call(regs, {}, [](std::string_view) {});
      handedOnTime = NowNanoseconds() - start;
      done = true;
    });
    // Lets the call get as far as the slow handler before commands are timed.
    usleep(100000);
    std::vector<int64_t> during;
    // Stops as soon as the slow call returns, so that no command is timed without it in progress.
    // The summary may therefore hold fewer than 100 calls.
    for (int i = 0; i < 100 && !done; ++i) {
      const int64_t start = NowNanoseconds();
      Command(CmdTsrCheck);
      during.push_back(NowNanoseconds() - start);
    }
    Summarise((std::string(what) + ": command meanwhile").c_str(), during);
    // A second call handed on while the first is still in progress, then SIGTERM.
    std::thread second([&] {
      Registers regs;
      regs.SetAh(slow);
      GetVector(0x60).Call(regs, {}, [](std::string_view) {});
    });
    usleep(100000);
    // End() runs while both calls are outstanding; joining first would measure the exit of an idle
    // keyer.
    std::printf("%-40s %.3f s\n", (std::string(what) + ": SIGTERM to exit").c_str(), keyer.End());
    handedOn.join();
    second.join();
    std::printf("%-40s %.3f s\n", (std::string(what) + ": the call handed on").c_str(),
                Seconds(handedOnTime));
    // The slow handler runs in this process, so it is removed only after both callers have
    // returned.
    previous.reset();
  }
}

void NotFiles() {
  const std::string fifo = folderPath + "/fifo";
  mkfifo(fifo.c_str(), 0600);
  struct Case {
    const char* Variable;
    std::string Value;
  } cases[] = {{"TORBA_TRACE", fifo},
               {"TORBA_SIDETONE", "wav:" + fifo},
               {"TORBA_TRACE", "/dev/full"},
               {"TORBA_SIDETONE", "wav:/dev/full"}};
  for (const Case& c : cases) {
    const int64_t start = NowNanoseconds();
    Keyer keyer({"1"}, With(Foreground, c.Variable, c.Value), folderPath + "/notfile.out");
    const double resident = TimeToResident();
    (void)start;
    keyer.End();
    std::string said;
    std::istringstream log(keyer.Log());
    for (std::string line; std::getline(log, line);) {
      // Looks for the notice by path alone: "wav:/dev/full" has its colon at index 3 and is
      // searched for as "/dev/full", while a plain "/dev/full" has none and is used whole. The
      // last matching line wins.
      if (line.find(c.Value.substr(c.Value.find(':') == 3 ? 4 : 0)) != std::string::npos &&
          line.find("torba: ") == 0) {
        said = line;
      }
    }
    std::printf("%s=%s: resident after %.3f s; said \"%s\"\n", c.Variable, c.Value.c_str(),
                resident, said.c_str());
  }
}

void KilledWav() {
  const std::string wav = folderPath + "/killed.wav";
  Keyer keyer({"1"}, With(Foreground, "TORBA_SIDETONE", "wav:" + wav), folderPath + "/wav.out");
  TimeToResident();
  PassText(GetVector(0x60), "PARIS PARIS PARIS@0");
  sleep(3);
  // SIGKILL can't be caught, so the keyer gets no chance to complete the header; what is read
  // below is what it had written by then.
  kill(keyer.Pid(), SIGKILL);
  waitpid(keyer.Pid(), nullptr, 0);
  std::ifstream file(wav, std::ios::binary);
  // Zeroed, so a file shorter than 44 bytes reads as sizes of 0 and is reported as inconsistent.
  char header[44] = {};
  file.read(header, sizeof header);
  uint32_t riff = 0, data = 0;
  std::memcpy(&riff, header + 4, 4);
  std::memcpy(&data, header + 40, 4);
  const auto size = std::filesystem::file_size(wav);
  std::printf(
      "SIGKILL after 3 s of a WAV: file %ju bytes, header data %u bytes (%.2f s), RIFF %s\n",
      static_cast<uintmax_t>(size), data, data / 96000.0,
      riff == 36 + data ? "consistent" : "inconsistent");
}

}  // namespace

int main(int argc, char** argv) {
  // By default build/bench/busy_keyer_bench looks for build/keyer/torba.
  torbaPath = argc > 1
                  ? argv[1]
                  : (std::filesystem::path(argv[0]).parent_path().parent_path() / "keyer" / "torba")
                        .string();
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;  // room for the floods on this side
  setrlimit(RLIMIT_NOFILE, &files);
  // Writing to a connection the keyer has closed then fails with an error instead of ending the
  // bench. The ignored signal passes through fork and exec to the keyers too.
  signal(SIGPIPE, SIG_IGN);

  BenchVectorFolder folder("torba-busy-bench");
  if (!folder.Made()) {
    return 1;
  }
  // Set by the folder's constructor whenever Made() is true.
  folderPath = getenv("TORBA_VECTORS");
  {
    // The scope ends this keyer before SlowPrevious puts its own handler on the same vector.
    Keyer keyer({"1"}, Foreground, folderPath + "/keyer.out");
    if (TimeToResident() < 0) {
      std::fprintf(stderr, "no keyer: %s\n", keyer.Log().c_str());
      return 1;
    }
    MeasureCalls("unloaded", 200);
    VectorFlood(keyer.Pid());
    LineFlood(keyer.Pid());
    std::printf("%-40s %.3f s\n", "SIGTERM to exit (after the floods)", keyer.End());
  }
  SlowPrevious();
  NotFiles();
  KilledWav();
  return 0;
}
