// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/line_protocol.h"

#include <charconv>
#include <vector>

namespace {

// Converts modem-line states to the protocol's text and back. The two tables pair each name with
// its bit: formatters walk a table in order to write the "NAME=b" words, and readers split a
// message into words and look each name up in the same table. Nothing is kept between calls;
// results go through the caller's pointers or the return value.
struct Signal {
  const char* Name;
  uint8_t Bit;
};
constexpr Signal Outputs[] = {{"DTR", LineDtr}, {"RTS", LineRts}};
constexpr Signal Inputs[] = {{"CTS", LineCts}, {"DSR", LineDsr}, {"RI", LineRi}, {"DCD", LineDcd}};

// The words are views into `text`, so its storage must outlive them. Empty or blank text gives no
// words.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t start = text.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos)
      break;
    size_t end = text.find_first_of(" \t\r\n", start);
    if (end == std::string_view::npos)
      end = text.size();
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

template <typename T>
bool Number(std::string_view word, T* value) {
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value);
  // The number must fill the whole word: "12x" is refused, though *value already holds 12.
  return error == std::errc() && end == word.data() + word.size();
}

// Reads "NAME=b" words for the given signals into bits; false on anything unknown.
template <size_t N>
bool ReadAssignments(const std::vector<std::string_view>& words, size_t first,
                     const Signal (&signals)[N], uint8_t* bits, std::string* bad) {
  // Words apply in order, so the last of a repeated name wins, and those before a bad word have
  // already changed *bits.
  for (size_t i = first; i < words.size(); ++i) {
    std::string_view word = words[i];
    size_t equals = word.find('=');
    const Signal* signal = nullptr;
    for (const Signal& candidate : signals) {
      if (equals != std::string_view::npos && word.substr(0, equals) == candidate.Name) {
        signal = &candidate;
      }
    }
    std::string_view value = equals == std::string_view::npos ? "" : word.substr(equals + 1);
    if (!signal || (value != "0" && value != "1")) {
      if (bad)
        *bad = std::string(word);
      return false;
    }
    *bits = value == "1" ? (*bits | signal->Bit) : (*bits & static_cast<uint8_t>(~signal->Bit));
  }
  return true;
}

// Each name gets a leading space, so callers put their tag straight before it: inputs 0x30 give "
// CTS=1 DSR=1 RI=0 DCD=0".
template <size_t N>
std::string Assignments(const Signal (&signals)[N], uint8_t bits) {
  std::string text;
  for (const Signal& signal : signals) {
    text += ' ';
    text += signal.Name;
    text += (bits & signal.Bit) ? "=1" : "=0";
  }
  return text;
}

}  // namespace

std::string FormatLineChange(LineStamp at, uint8_t outputs) {
  return "line " + std::to_string(at.Tick) + ' ' + std::to_string(at.TimelineNs) +
         Assignments(Outputs, outputs);
}

std::string FormatInputs(uint8_t inputs) {
  return "inputs" + Assignments(Inputs, inputs);
}

std::optional<std::string> ApplySettings(std::string_view request, uint8_t* inputs) {
  // Works on a copy, so "CTS=0 XX=1" is refused without clearing CTS. Signals not named keep their
  // state, and an empty request succeeds unchanged.
  uint8_t result = *inputs;
  std::string bad;
  if (!ReadAssignments(Words(request), 0, Inputs, &result, &bad)) {
    return "not an input setting: " + bad + " (use CTS, DSR, RI or DCD =0 or =1)";
  }
  *inputs = result;
  return std::nullopt;
}

uint8_t SettingsMask(std::string_view request) {
  uint8_t mask = 0;
  for (std::string_view word : Words(request)) {
    for (const Signal& signal : Inputs) {
      // Without '=', find gives npos and the whole word is compared, so "CTS" and "CTS=x" both
      // count as naming CTS.
      if (word.substr(0, word.find('=')) == signal.Name)
        mask |= signal.Bit;
    }
  }
  return mask;
}

bool ParseLineChange(std::string_view message, LineStamp* at, uint8_t* outputs) {
  std::vector<std::string_view> words = Words(message);
  // Five words are the tag, two numbers and two assignments. On false, *at may already be partly
  // overwritten.
  if (words.size() != 5 || words[0] != "line" || !Number(words[1], &at->Tick) ||
      !Number(words[2], &at->TimelineNs)) {
    return false;
  }
  *outputs = 0;
  return ReadAssignments(words, 3, Outputs, outputs, nullptr);
}

bool ParseInputs(std::string_view message, uint8_t* inputs) {
  std::vector<std::string_view> words = Words(message);
  if (words.size() != 5 || words[0] != "inputs") {
    return false;
  }
  *inputs = 0;
  return ReadAssignments(words, 1, Inputs, inputs, nullptr);
}
