// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal presenter, the kit's only file that speaks to the terminal (ncursesw): it draws the
// cells that changed since the last Show, in the terminal's colours, and turns the terminal's
// input into BIOS key words.
#include "platform/screen/terminal_presenter.h"

#include <langinfo.h>
#include <ncursesw/curses.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/screen/cp437.h"
#include "platform/screen/key_decoder.h"
#include "platform/screen/pc_colours.h"
#include "platform/screen/terminal_signals.h"

namespace {

constexpr int IdlePollMilliseconds = 100;  // how often a waiting reader looks at the signals

class TerminalPresenter;
TerminalPresenter* livePresenter = nullptr;

class TerminalPresenter : public ScreenDevice {
 public:
  TerminalPresenter() {
    livePresenter = this;
    CatchTerminalSignals();
    static bool registered = false;
    if (!registered) {
      registered = true;
      std::atexit([] {
        if (livePresenter != nullptr) {
          livePresenter->Close();
        }
      });
    }
  }
  ~TerminalPresenter() override {
    Close();
    livePresenter = nullptr;
  }

  void Show(const VideoBuffer& buffer, int cursorColumn, int cursorRow,
            CursorShape shape) override {
    wanted_ = buffer;
    cursorColumn_ = cursorColumn;
    cursorRow_ = cursorRow;
    shape_ = shape;
    if (TakeOver()) {
      Draw();
    }
  }

  KeyWord ReadKey() override {
    TakeOver();
    for (;;) {
      CheckSignals();
      if (!keys_.empty()) {
        const KeyWord key = keys_.front();
        keys_.pop_front();
        return key;
      }
      ReadInput(decoder_.Holding() ? EscDelayMilliseconds : IdlePollMilliseconds);
    }
  }

  bool KeyWaiting() override {
    TakeOver();
    CheckSignals();
    while (ReadInput(0)) {
    }
    if (decoder_.Holding()) {
      ReadInput(EscDelayMilliseconds);
    }
    return !keys_.empty();
  }

  bool BreakWaiting() override {
    if (!active_) {
      return InterruptWaiting();
    }
    CheckSignals();
    while (ReadInput(0)) {
    }
    for (KeyWord key : keys_) {
      if (key == KeyCtrlBreak) {
        return true;
      }
    }
    return false;
  }

  void FlushKeys() override {
    keys_.clear();
    decoder_.Reset();
    DropInterrupt();
    if (active_) {
      flushinp();
    }
  }

  void LineOutput(std::string_view text) override {
    if (!active_) {
      const std::string utf8 = Cp437TextToUtf8(text);
      std::fwrite(utf8.data(), 1, utf8.size(), stdout);
      std::fflush(stdout);
    }
  }

  void Beep() override {
    if (active_) {
      beep();
    } else {
      std::fputc('\a', stdout);
      std::fflush(stdout);
    }
  }

  bool TakenOver() const override { return active_; }

  void Close() override {
    if (!active_) {
      return;
    }
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    active_ = false;
    SetScreenTakenOver(false);
  }

 private:
  // Takes over the terminal at the first drawing or key read.
  bool TakeOver() {
    if (active_) {
      return true;
    }
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
      // A bare C locale usually sits on a UTF-8 terminal all the same; the glyphs need it.
      const char* name = std::setlocale(LC_CTYPE, nullptr);
      if (name && (std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
      }
    }
    std::fflush(stdout);
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
      std::fprintf(stderr, "The screen needs a terminal for its input and output.\n");
      std::exit(1);
    }
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) {
      const char* term = std::getenv("TERM");
      std::fprintf(stderr, "Cannot use the terminal \"%s\" for the screen.\n", term ? term : "");
      std::exit(1);
    }
    active_ = true;
    SetScreenTakenOver(true);
    raw();  // Ctrl-C arrives as a key: it is the Ctrl-Break
    noecho();
    nonl();
    keypad(stdscr, FALSE);  // escape sequences are decoded by the kit's own key decoder
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    SetUpColours();
    drawn_ = false;
    return true;
  }

  void SetUpColours() {
    depth_ = ColourDepth::None;
    if (!has_colors() || start_color() == ERR) {
      return;
    }
    if (COLORS >= 16 && COLOR_PAIRS >= 256) {
      depth_ = ColourDepth::Sixteen;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      depth_ = ColourDepth::Eight;
    }
    pairs_.fill(false);
    // Pairs are numbered background * N + foreground, except that light grey on black, the
    // terminal's usual default, takes pair 0 and black on black the number it would have had.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  }

  short PairFor(const TerminalStyle& style) {
    if (depth_ == ColourDepth::None) {
      return 0;
    }
    const int n = depth_ == ColourDepth::Sixteen ? 16 : 8;
    int index = style.Background * n + style.Foreground;
    if (index == COLOR_WHITE) {
      return 0;
    }
    if (index == 0) {
      index = COLOR_WHITE;
    }
    if (!pairs_[static_cast<size_t>(index)]) {
      init_pair(static_cast<short>(index), static_cast<short>(style.Foreground),
                static_cast<short>(style.Background));
      pairs_[static_cast<size_t>(index)] = true;
    }
    return static_cast<short>(index);
  }

  void DrawCell(int column, int row, const Cell& cell) {
    const TerminalStyle style = ConvertAttribute(cell.Attr, depth_);
    attr_t attrs = A_NORMAL;
    if (style.Bold) {
      attrs |= A_BOLD;
    }
    if (style.Reverse) {
      attrs |= A_REVERSE;
    }
    const wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.Char)), L'\0'};
    cchar_t character;
    setcchar(&character, text, attrs, PairFor(style), nullptr);
    mvadd_wch(row - 1, column - 1, &character);  // the last cell reports ERR; it is drawn
  }

  void Draw() {
    if (LINES < ScreenRows || COLS < ScreenColumns) {
      ShowTooSmall();
      return;
    }
    if (tooSmall_) {
      tooSmall_ = false;
      drawn_ = false;
      clear();
    }
    for (int row = 1; row <= ScreenRows; ++row) {
      for (int column = 1; column <= ScreenColumns; ++column) {
        const Cell& cell = wanted_.At(column, row);
        if (!drawn_ || !(cell == onScreen_.At(column, row))) {
          DrawCell(column, row, cell);
        }
      }
    }
    onScreen_ = wanted_;
    drawn_ = true;
    curs_set(shape_ == CursorShape::Hidden ? 0 : shape_ == CursorShape::Block ? 2 : 1);
    move(cursorRow_ - 1, cursorColumn_ - 1);
    refresh();
  }

  void ShowTooSmall() {
    tooSmall_ = true;
    drawn_ = false;
    erase();
    attrset(A_NORMAL);
    const std::string message =
        "This program needs a terminal of at least 80 x 25 characters; this one has " +
        std::to_string(COLS) + " x " + std::to_string(LINES) + ".";
    mvaddstr(0, 0, message.c_str());
    curs_set(0);
    refresh();
  }

  void CheckSignals() {
    if (TakeInterrupt()) {
      keys_.push_back(KeyCtrlBreak);
    }
    // A SIGTERM or SIGHUP kept while the screen was taken over: the terminal is given back
    // first, then the signal ends the program.
    if (const int signal = TakeTerminateSignal()) {
      Close();
      std::signal(signal, SIG_DFL);
      std::raise(signal);
    }
  }

  // Reads what the terminal sent within the timeout; false when nothing came.
  bool ReadInput(int timeoutMilliseconds) {
    wtimeout(stdscr, timeoutMilliseconds);
    const int input = wgetch(stdscr);
    std::vector<KeyWord> keys;
    if (input == ERR) {
      if (decoder_.Holding() && timeoutMilliseconds > 0) {
        decoder_.Timeout(keys);
      }
    } else if (input == KEY_RESIZE) {
      drawn_ = false;
      Draw();
    } else if (input >= 0 && input <= 0xFF) {
      decoder_.Feed(static_cast<uint8_t>(input), keys);
    }
    for (KeyWord key : keys) {
      if (!tooSmall_ || key == KeyCtrlBreak) {  // keys typed blind are dropped
        keys_.push_back(key);
      }
    }
    return input != ERR;
  }

  SCREEN* screen_ = nullptr;
  bool active_ = false;
  ColourDepth depth_ = ColourDepth::None;
  std::array<bool, 256> pairs_{};
  VideoBuffer wanted_, onScreen_;
  bool drawn_ = false;  // onScreen_ is what the terminal shows
  bool tooSmall_ = false;
  int cursorColumn_ = 1, cursorRow_ = 1;
  CursorShape shape_ = CursorShape::Normal;
  KeyDecoder decoder_;
  std::deque<KeyWord> keys_;
};

}  // namespace

std::unique_ptr<ScreenDevice> MakeTerminalPresenter() {
  return std::make_unique<TerminalPresenter>();
}
