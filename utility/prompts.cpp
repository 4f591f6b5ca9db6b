// SPDX-License-Identifier: GPL-3.0-or-later
#include "utility/prompts.h"

#include <functional>

namespace {

// Waits for a line typed on the console, echoing it, and forgets it.
void DiscardLine(ScreenKit& kit) {
  for (;;) {
    const uint8_t character = kit.KeyReadChar();
    if (character == CharEnter)
      break;
    if (character == 0) {
      kit.KeyReadChar();  // the scan code of an extended key
      continue;
    }
    kit.ConsoleWrite(std::string_view(reinterpret_cast<const char*>(&character), 1));
  }
  kit.ConsoleWrite("\r\n");
}

// Opens the prompt window over columns 3..right, runs ask inside it and takes it down again.
// False when the window could not be made or shown; ask has not run then.
bool RunPrompt(ScreenKit& kit, int right, const std::function<void()>& ask) {
  const TextWindowRect saved = kit.CurrentTextWindow();
  kit.CursorHide();
  kit.WindowShadowOn();
  kit.WindowFrameChars(PromptFrame);
  Window* window = kit.WindowCreate(PromptLeft, PromptTop, right, PromptBottom, WindowFrame::On,
                                    WindowClear::Clear, WindowContents::Discard, PromptAttribute,
                                    PromptFrameAttribute, PromptAttribute, "");
  if (!window) {
    kit.ConsoleWriteLine("Cannot display message");
    DiscardLine(kit);
    kit.RestoreTextWindow(saved);
    return false;
  }
  if (!kit.WindowShow(window)) {
    kit.ConsoleWriteLine("Cannot display message        :");
    DiscardLine(kit);
    kit.WindowFree(window);
    kit.RestoreTextWindow(saved);
    return false;
  }
  kit.GotoWindowXY(2, 1);
  ask();
  kit.WindowFree(kit.WindowEraseTop());
  kit.RestoreTextWindow(saved);
  kit.CursorNormal();
  return true;
}

}  // namespace

bool AskYesNo(ScreenKit& kit, std::string_view prompt, char defaultAnswer) {
  bool yes = defaultAnswer == 'Y' || defaultAnswer == 'y';
  RunPrompt(kit, PromptRight(prompt),
            [&] { yes = kit.EditYesNo(prompt, 1, 2, PromptAttribute, defaultAnswer); });
  return yes;
}

int16_t AskNumber(ScreenKit& kit, std::string_view prompt, int16_t low, int16_t high,
                  int16_t initial) {
  int16_t answer = 0;
  RunPrompt(kit, PromptRight(prompt), [&] {
    bool escaped = false;
    int16_t value = initial;
    kit.EditInteger(prompt, 1, 2, 4, PromptAttribute, PromptFieldAttribute, low, high, escaped,
                    value);
    answer = escaped ? 0 : value;
  });
  return answer;
}

std::string AskText(ScreenKit& kit, std::string_view prompt, uint8_t maxLength) {
  std::string answer;
  RunPrompt(kit, TextPromptRight(prompt, maxLength), [&] {
    bool escaped = false;
    std::string text;
    kit.EditText(prompt, 1, 2, maxLength, PromptAttribute, PromptFieldAttribute,
                 PromptControlAttribute, escaped, text);
    if (!escaped)
      answer = text;
  });
  return answer;
}
