// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/screen/screen_device.h"

using KeyScript = std::vector<KeyWord>;

// The key words of typed text, one per character.
KeyScript Typed(std::string_view text);

// Thrown when the kit waits for a key and the script has none left: a test fails instead of
// hanging.
struct KeyScriptEnded : std::runtime_error {
  KeyScriptEnded() : std::runtime_error("the key script ran out") {}
};

// A screen device for tests: keys come from a script, and it records every screen the kit showed
// (the kit shows the screen before it waits for a key, so Screens()[i] is what the operator saw
// when typing key i), the cursor shape with it, and what went to line output.
class ScriptKeyboard : public ScreenDevice {
 public:
  ScriptKeyboard() = default;
  explicit ScriptKeyboard(const KeyScript& keys) { Add(keys); }

  void Add(const KeyScript& keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }
  size_t Remaining() const { return keys_.size(); }

  void Show(const VideoBuffer& buffer, int, int, CursorShape shape) override {
    screens_.push_back(buffer);
    shapes_.push_back(shape);
  }
  KeyWord ReadKey() override;
  bool KeyWaiting() override { return !keys_.empty(); }
  // Keys are typed as the kit reads them, so a Ctrl-Break is waiting when it is the next key.
  bool BreakWaiting() override { return !keys_.empty() && keys_.front() == KeyCtrlBreak; }
  void FlushKeys() override { keys_.clear(); }
  void LineOutput(std::string_view text) override { lineOutput_.append(text); }
  void Beep() override { ++beeps_; }

  const std::vector<VideoBuffer>& Screens() const { return screens_; }
  const std::vector<CursorShape>& Shapes() const { return shapes_; }
  int Beeps() const { return beeps_; }
  const std::string& LineOutputText() const { return lineOutput_; }

 private:
  std::deque<KeyWord> keys_;
  std::vector<VideoBuffer> screens_;
  std::vector<CursorShape> shapes_;
  int beeps_ = 0;
  std::string lineOutput_;
};
