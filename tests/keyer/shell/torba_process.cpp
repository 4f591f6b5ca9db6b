#include "torba_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace {

std::vector<std::string> Environment(const std::string& folder,
                                     const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    size_t equals = text.find('=');
    if (equals != std::string::npos) {
      env[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  // Only the virtual line, no sound card, no trace unless asked.
  env.erase("TORBA_COM1");
  env.erase("TORBA_COM2");
  env.erase("TORBA_TRACE");
  env.erase("TORBA_FOREGROUND");
  env["TORBA_SIDETONE"] = "none";
  env["TORBA_VECTORS"] = folder;
  for (const auto& [name, value] : extra) {
    if (value.empty()) {
      env.erase(name);
    } else {
      env[name] = value;
    }
  }
  std::vector<std::string> list;
  for (const auto& [name, value] : env) {
    list.push_back(name + "=" + value);
  }
  return list;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

TorbaProcess::TorbaProcess(const std::string& folder, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
  const char* bin = std::getenv("TORBA_BIN");
  std::vector<std::string> argv{std::string(bin ? bin : ".") + "/torba"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = Environment(folder, env);
  std::vector<char*> argPointers = Pointers(argv);
  std::vector<char*> envPointers = Pointers(envp);

  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    execve(argPointers[0], argPointers.data(), envPointers.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
}

TorbaProcess::~TorbaProcess() {
  if (pid_ > 0 && !exitCode_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) {
    close(outFd_);
  }
  if (errFd_ >= 0) {
    close(errFd_);
  }
}

bool TorbaProcess::Pump(std::chrono::steady_clock::time_point deadline) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (outFd_ < 0 && errFd_ < 0) {
    return false;
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (poll(fds, 2, static_cast<int>(std::max<int64_t>(0, left.count()))) <= 0) {
    return true;
  }
  int* fd[2] = {&outFd_, &errFd_};
  std::string* to[2] = {&out_, &err_};
  for (int i = 0; i < 2; ++i) {
    if (fds[i].revents == 0) {
      continue;
    }
    char buffer[4096];
    ssize_t count = read(*fd[i], buffer, sizeof buffer);
    if (count > 0) {
      to[i]->append(buffer, static_cast<size_t>(count));
    } else {
      close(*fd[i]);
      *fd[i] = -1;
    }
  }
  return true;
}

bool TorbaProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (out_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline || outFd_ < 0 || !Pump(deadline)) {
      return out_.find(text) != std::string::npos;
    }
  }
  return true;
}

std::optional<int> TorbaProcess::Wait(std::chrono::milliseconds bound) {
  if (exitCode_) {
    return exitCode_;
  }
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The pipes close when the process (and any child that kept them) has let go of them.
  while ((outFd_ >= 0 || errFd_ >= 0) && std::chrono::steady_clock::now() < deadline) {
    Pump(deadline);
  }
  // The streams are shut; wait for the exit itself, which the process's pidfd signals.
  int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidFd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ended{pidFd, POLLIN, 0};
    poll(&ended, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
    close(pidFd);
  }
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return exitCode_;
}

void TorbaProcess::Signal(int number) {
  if (pid_ > 0 && !exitCode_) {
    kill(pid_, number);
  }
}

pid_t VectorOwner(const std::string& folder, uint8_t vector) {
  char name[16];
  std::snprintf(name, sizeof name, "/int%02X", vector);
  const std::string path = folder + name;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  pid_t owner = -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) {
      owner = credentials.pid;
    }
  }
  close(fd);
  return owner;
}

bool TerminateAndWait(pid_t pid, std::chrono::milliseconds bound) {
  int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidFd < 0) {
    return false;
  }
  kill(pid, SIGTERM);
  pollfd ended{pidFd, POLLIN, 0};
  const bool done = poll(&ended, 1, static_cast<int>(bound.count())) == 1;
  close(pidFd);
  return done;
}
