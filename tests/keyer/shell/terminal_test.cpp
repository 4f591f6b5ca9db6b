// torba on a real terminal (tmux): the lines start where they should and the banner is bold.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "torba_process.h"

namespace {

std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    size_t count;
    while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
      text.append(buffer.data(), count);
    }
    pclose(pipe);
  }
  return text;
}

class Terminal {
 public:
  explicit Terminal(const std::string& folder)
      : tmux_("tmux -L torba-shell-" + std::to_string(getpid())), config_(folder + "/tmux.conf") {
    std::FILE* file = std::fopen(config_.c_str(), "w");
    std::fputs("set -g status off\n", file);
    std::fclose(file);
  }
  ~Terminal() { std::system((tmux_ + " kill-server 2>/dev/null").c_str()); }

  void Start(const std::string& command) {
    std::system((tmux_ + " -f " + config_ + " new-session -d -x 80 -y 25 -s shell \"sh -c '" +
                 command + "; read done'\"")
                    .c_str());
  }
  std::string Screen(bool colours = false) {
    return Output(tmux_ + " capture-pane -p" + (colours ? " -e" : "") + " -t shell");
  }
  // The screen polled until it shows text, for at most the test bound.
  bool WaitFor(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + Bound;
    while (std::chrono::steady_clock::now() < end) {
      if (Screen().find(text) != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::string tmux_;
  std::string config_;
};

TEST(TorbaOnATerminal, LinesStartInColumnOneAndOnlyTheBannerIsBold) {
  if (std::system("command -v tmux >/dev/null") != 0) {
    GTEST_SKIP() << "tmux is not installed";
  }
  TestFolder folder;
  Terminal terminal(folder.Path());
  const char* bin = std::getenv("TORBA_BIN");
  terminal.Start("TORBA_VECTORS=" + folder.Path() + " TORBA_SIDETONE=none " +
                 std::string(bin ? bin : ".") + "/torba 1 2>/dev/null; echo exit $?");
  ASSERT_TRUE(terminal.WaitFor("exit 0")) << terminal.Screen();
  const std::string screen = terminal.Screen();
  EXPECT_EQ(screen.substr(0, screen.find("exit 0")),
            "\n"
            "TORBA Utility V 2.21 b\n"
            "\n"
            "Software int. OK\n"
            "\n"
            "CWPORT = COM1:\n"
            "Speaker monitor enabled\n"
            "Paddle interface enabled\n"
            "Iambic keying enabled\n"
            "PTT Delay= 52ms   VoxDelay=260ms\n"
            "Soft Interrupt 96\n"
            "Running DRONISAL or PALVEK can change default setings\n");
  const std::string colours = terminal.Screen(true);
  const size_t banner = colours.find("TORBA Utility");
  const size_t bold = colours.rfind("\x1b[1m", banner);
  ASSERT_NE(bold, std::string::npos) << colours;
  const size_t normal = colours.find("\x1b[", bold + 4);
  EXPECT_GT(normal, banner) << "bold lasts to the banner";
  EXPECT_LT(normal, colours.find("Software int.")) << "and ends before the next line";

  const pid_t resident = VectorOwner(folder.Path(), 0x60);
  ASSERT_GT(resident, 0);
  EXPECT_TRUE(TerminateAndWait(resident, Bound));
}

}  // namespace
