// The terminal presenter as a person meets it: the demo program runs in tmux, keys are typed
// with send-keys, and the screen is read back with capture-pane.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      out.append(buffer, n);
    }
    pclose(pipe);
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// One tmux server of its own, with a session running the demo on an 80 x 25 (or given) pane.
class Tmux {
 public:
  Tmux(const std::string& term, int columns, int rows) {
    char folder[] = "/tmp/screen-test-XXXXXX";
    folder_ = mkdtemp(folder);
    const std::string config = folder_ + "/tmux.conf";
    std::system(("printf 'set -g status off\\nset -g remain-on-exit on\\n' > " + config).c_str());
    tmux_ = "tmux -S " + folder_ + "/socket -f " + config;
    Run("new-session -d -s demo -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
        " 'env TERM=" + term + " LANG=C.UTF-8 sh -c \"" + SCREEN_DEMO +
        "; echo demo ended \\$?; exec cat\"'");
  }
  ~Tmux() {
    Run("kill-server");
    std::system(("rm -rf " + folder_).c_str());
  }

  std::string Run(const std::string& arguments) {
    return Output(tmux_ + " " + arguments + " 2>/dev/null");
  }
  void Keys(const std::string& keys) { Run("send-keys -t demo " + keys); }
  std::string Screen() { return Run("capture-pane -p -t demo"); }
  std::string Coloured() { return Run("capture-pane -p -e -t demo"); }

  // Reads the screen until the condition holds or five seconds have passed.
  bool WaitFor(const std::function<bool(const std::string&)>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition(Screen())) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  bool WaitForText(const std::string& text) {
    return WaitFor(
        [&](const std::string& screen) { return screen.find(text) != std::string::npos; });
  }
  // The demo's exit code, which the shell around it writes on the terminal's own screen once
  // the demo has given the terminal back (and then waits, so that tmux shows it); -1 until then.
  int ExitCode() {
    int code = -1;
    WaitFor([&](const std::string& screen) {
      const size_t at = screen.find("demo ended ");
      if (at != std::string::npos) {
        code = std::atoi(screen.c_str() + at + 11);
      }
      return code >= 0;
    });
    return code;
  }

 private:
  std::string folder_, tmux_;
};

const std::string Top = "  ╔═══════════════ Keys ═══════════════╗";
const std::string Bottom = "  ╚════════════════════════════════════╝";

}  // namespace

TEST(TerminalPresenterTest, DoubleFramesSixteenColoursAndKeysAsBiosCodes) {
  Tmux tmux("tmux-256color", 80, 25);
  ASSERT_TRUE(tmux.WaitForText("Keys")) << tmux.Screen();
  const std::vector<std::string> screen = Lines(tmux.Screen());
  ASSERT_GE(screen.size(), 16u);
  EXPECT_EQ(screen[3], Top);
  EXPECT_EQ(screen[4], "  ║                                    ║");
  EXPECT_EQ(screen[15], Bottom);

  // Light cyan on blue for the frame (bright colours 90..97), yellow on blue inside, white header.
  const std::vector<std::string> coloured = Lines(tmux.Coloured());
  EXPECT_NE(coloured[3].find("\x1b[96m\x1b[44m╔"), std::string::npos) << coloured[3];
  EXPECT_NE(coloured[3].find("\x1b[97m Keys "), std::string::npos) << coloured[3];
  EXPECT_NE(coloured[0].find("\x1b[93m\x1b[40mScreen test"), std::string::npos) << coloured[0];

  tmux.Keys("F1");
  ASSERT_TRUE(tmux.WaitForText("Key 00 3B")) << tmux.Screen();
  tmux.Keys("Up Down Left Right F10");
  ASSERT_TRUE(tmux.WaitForText("Key 00 44")) << tmux.Screen();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("Key 1B")) << tmux.Screen();
  tmux.Keys("Enter a");
  ASSERT_TRUE(tmux.WaitForText("Key 61")) << tmux.Screen();
  // Inside the frame, each key's line as the demo wrote it.
  std::vector<std::string> keys;
  for (const std::string& line : Lines(tmux.Screen())) {
    const size_t start = line.find("║Key");
    if (start != std::string::npos) {
      std::string key = line.substr(start + 3, 9);
      keys.push_back(key.substr(0, key.find_last_not_of(' ') + 1));
    }
  }
  EXPECT_EQ(keys,
            (std::vector<std::string>{"Key 00 3B", "Key 00 48", "Key 00 50", "Key 00 4B",
                                      "Key 00 4D", "Key 00 44", "Key 1B", "Key 0D", "Key 61"}))
      << tmux.Screen();
  tmux.Keys("q");
  EXPECT_EQ(tmux.ExitCode(), 0);
  EXPECT_EQ(tmux.Screen().find("╔"), std::string::npos);  // the terminal's own screen is back
}

TEST(TerminalPresenterTest, TooSmallThenResizedEightColoursAndCtrlCEndsWith255) {
  Tmux tmux("screen", 70, 25);
  ASSERT_TRUE(tmux.WaitForText("at least 80 x 25")) << tmux.Screen();
  tmux.Run("resize-window -t demo -x 80 -y 25");
  ASSERT_TRUE(tmux.WaitForText("╔")) << tmux.Screen();
  EXPECT_EQ(Lines(tmux.Screen())[3], Top);
  // Eight colours: bright foregrounds are bold.
  const std::vector<std::string> coloured = Lines(tmux.Coloured());
  EXPECT_NE(coloured[3].find("\x1b[1m\x1b[36m\x1b[44m╔"), std::string::npos) << coloured[3];
  tmux.Keys("C-c");
  EXPECT_EQ(tmux.ExitCode(), 255);
  EXPECT_EQ(tmux.Screen().find("╔"), std::string::npos);
}
