// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/key_decoder.h"

#include <cctype>
#include <cstdlib>

#include "platform/screen/cp437.h"

namespace {

// Modifier bits as xterm sends them in a sequence's second parameter, less one.
constexpr int ModShift = 1, ModAlt = 2, ModCtrl = 4;

// The scan codes of one extended key: plain, with Shift, Ctrl and Alt (0 where the BIOS has none).
struct ExtendedScans {
  uint8_t Plain, Shift, Ctrl, Alt;
};

// The cursor and editing keys repeat their plain code under Shift, so a shifted arrow reads as the
// arrow itself. F11 and F12 below have a separate code for each state.
constexpr ExtendedScans Up = {0x48, 0x48, 0x8D, 0x98};
constexpr ExtendedScans Down = {0x50, 0x50, 0x91, 0xA0};
constexpr ExtendedScans Right = {0x4D, 0x4D, 0x74, 0x9D};
constexpr ExtendedScans Left = {0x4B, 0x4B, 0x73, 0x9B};
constexpr ExtendedScans Home = {0x47, 0x47, 0x77, 0x97};
constexpr ExtendedScans End = {0x4F, 0x4F, 0x75, 0x9F};
constexpr ExtendedScans PageUp = {0x49, 0x49, 0x84, 0x99};
constexpr ExtendedScans PageDown = {0x51, 0x51, 0x76, 0xA1};
constexpr ExtendedScans Insert = {0x52, 0x52, 0x92, 0xA2};
constexpr ExtendedScans Delete = {0x53, 0x53, 0x93, 0xA3};
constexpr ExtendedScans F11 = {0x85, 0x87, 0x89, 0x8B};
constexpr ExtendedScans F12 = {0x86, 0x88, 0x8A, 0x8C};

// n has to be 1..10, as each state's ten codes run on without a gap: F10 gives 44h, 5Dh, 67h and
// 71h.
constexpr ExtendedScans FunctionKey(int n) {  // F1..F10
  const auto i = static_cast<uint8_t>(n - 1);
  return {static_cast<uint8_t>(0x3B + i), static_cast<uint8_t>(0x54 + i),
          static_cast<uint8_t>(0x5E + i), static_cast<uint8_t>(0x68 + i)};
}

// One modifier wins when several are held: Ctrl before Alt before Shift. Ctrl with Shift (5) on
// Right therefore gives 74h, the Ctrl code. Other bits are ignored.
KeyWord WithModifiers(const ExtendedScans& scans, int modifiers) {
  uint8_t scan = scans.Plain;
  if (modifiers & ModCtrl) {
    scan = scans.Ctrl;
  } else if (modifiers & ModAlt) {
    scan = scans.Alt;
  } else if (modifiers & ModShift) {
    scan = scans.Shift;
  }
  return ExtendedKey(scan);
}

// Alt with a letter or digit: the character 0 and the key's scan code.
constexpr char LetterRows[] = "qwertyuiopasdfghjklzxcvbnm";
// Runs in step with LetterRows, one scan code for each letter at the same index, so the two must
// be changed together. The codes jump where a keyboard row ends: 'p' is 19h and 'a' is 1Eh.
constexpr uint8_t LetterScans[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                                   0x19, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                                   0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};

// Takes either case of a letter. Digits follow the keyboard's row, where 0 comes after 9: '1' is
// 78h, '9' is 80h and '0' is 81h. The result is -1 for a byte that has no Alt code here, which
// FeedEscape takes as a lone Esc before that byte.
int AltScan(uint8_t byte) {
  const int c = std::tolower(byte);
  for (int i = 0; LetterRows[i]; ++i) {
    if (LetterRows[i] == c) {
      return LetterScans[i];
    }
  }
  if (c >= '1' && c <= '9') {
    return 0x78 + (c - '1');
  }
  if (c == '0') {
    return 0x81;
  }
  return -1;
}

// A sequence's final letter or number, and the key it ends.
template <class Code>
struct SequenceKey {
  Code Ends;
  ExtendedScans Scans;
};

// Leaves scans untouched when no entry matches, so the result has to be checked before they are
// used.
template <class Code, size_t N>
bool FindKey(const SequenceKey<Code> (&table)[N], Code code, ExtendedScans& scans) {
  for (const SequenceKey<Code>& key : table) {
    if (key.Ends == code) {
      scans = key.Scans;
      return true;
    }
  }
  return false;
}

// The final letters of CSI and SS3 sequences.
constexpr SequenceKey<char> LetterKeys[] = {{'A', Up},
                                            {'B', Down},
                                            {'C', Right},
                                            {'D', Left},
                                            {'H', Home},
                                            {'F', End},
                                            {'P', FunctionKey(1)},
                                            {'Q', FunctionKey(2)},
                                            {'R', FunctionKey(3)},
                                            {'S', FunctionKey(4)}};

// The numbers of VT220 "CSI n ~" sequences.
constexpr SequenceKey<int> TildeKeys[] = {{1, Home},
                                          {7, Home},
                                          {2, Insert},
                                          {3, Delete},
                                          {4, End},
                                          {8, End},
                                          {5, PageUp},
                                          {6, PageDown},
                                          {11, FunctionKey(1)},
                                          {12, FunctionKey(2)},
                                          {13, FunctionKey(3)},
                                          {14, FunctionKey(4)},
                                          {15, FunctionKey(5)},
                                          {17, FunctionKey(6)},
                                          {18, FunctionKey(7)},
                                          {19, FunctionKey(8)},
                                          {20, FunctionKey(9)},
                                          {21, FunctionKey(10)},
                                          {23, F11},
                                          {24, F12}};

bool LetterKey(char final, ExtendedScans& scans) {
  return FindKey(LetterKeys, final, scans);
}

bool TildeKey(int n, ExtendedScans& scans) {
  return FindKey(TildeKeys, n, scans);
}

// '[' and 'O' lie in this range too, so FeedEscape deals with the introducer, and with the second
// '[' of the Linux console, before it lets this test end a sequence.
bool IsFinal(uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

// A complete sequence after the Esc ("[..." or "O..."); unknown ones give no key.
void DecodeSequence(const std::string& body, std::vector<KeyWord>& keys) {
  // The body has at least two characters, the introducer and the byte that ended it, so back() and
  // body[0] are valid.
  const char final = body.back();
  ExtendedScans scans{};
  if (body[0] == 'O') {  // SS3: F1..F4, cursor keys in application mode, keypad Enter
    if (final == 'M') {
      keys.push_back(KeyEnter);
    } else if (LetterKey(final, scans)) {
      // A modifier may stand between the 'O' and the letter: "O5P" gives 5 - 1 = 4, Ctrl, and so
      // Ctrl-F1 (5Eh). Plain "OP" has none.
      const int modifiers = body.size() > 2 ? std::atoi(body.c_str() + 1) - 1 : 0;
      keys.push_back(WithModifiers(scans, modifiers));
    }
    return;
  }
  // CSI: "[" parameters final. The Linux console sends F1..F5 as "[[A".."[[E".
  if (body.size() == 3 && body[1] == '[') {
    if (final >= 'A' && final <= 'E') {
      keys.push_back(ExtendedKey(FunctionKey(final - 'A' + 1).Plain));
    }
    return;
  }
  // What is left between the '[' and the final byte. "[1;5C" leaves "1;5": first is 1, modifiers
  // is 5 - 1 = 4, and 'C' with Ctrl is scan code 74h. "[A" leaves nothing, so first and modifiers
  // are both 0.
  const std::string parameters = body.substr(1, body.size() - 2);
  const int first = std::atoi(parameters.c_str());
  const auto semicolon = parameters.find(';');
  const int modifiers =
      semicolon == std::string::npos ? 0 : std::atoi(parameters.c_str() + semicolon + 1) - 1;
  if (final == '~') {
    // Here the number names the key, not the final byte: "[15;2~" is F5 with Shift, 58h.
    if (TildeKey(first, scans)) {
      keys.push_back(WithModifiers(scans, modifiers));
    }
  } else if (final == 'Z') {
    keys.push_back(ExtendedKey(Scan::ShiftTab));
  } else if (LetterKey(final, scans)) {
    keys.push_back(WithModifiers(scans, modifiers));
  }
}

}  // namespace

// A character 0 must not become the word 0000h, which means Ctrl-Break, so it goes out as the
// extended key 0300h. Characters without a case of their own get scan code 0.
KeyWord CharKey(uint8_t character) {
  switch (character) {
    case 0x00:
      return ExtendedKey(Scan::CtrlAt);
    case CharEnter:
      return KeyEnter;
    case CharEsc:
      return KeyEsc;
    case CharBackspace:
      return KeyBackspace;
    case CharTab:
      return KeyTab;
    default:
      return MakeKey(0, character);
  }
}

KeyWord DecodeByte(uint8_t byte) {
  switch (byte) {
    case CharCtrlC:
      return KeyCtrlBreak;
    case 0x7F:
      return KeyBackspace;  // what terminals send for the Backspace key
    default:
      return CharKey(byte);
  }
}

// The first byte held tells what is being collected: Esc for a sequence, anything else for a UTF-8
// character. Only with nothing held does a byte below 80h become a key at once.
void KeyDecoder::Feed(uint8_t byte, std::vector<KeyWord>& keys) {
  if (!held_.empty() && static_cast<uint8_t>(held_[0]) == CharEsc) {
    FeedEscape(byte, keys);
  } else if (!held_.empty() || byte >= 0x80) {
    FeedUtf8(byte, keys);
  } else if (byte == CharEsc) {
    // No key yet: the next byte or Timeout decides whether this is the Esc key, Alt with a key or
    // the start of a sequence.
    held_ = static_cast<char>(byte);
  } else {
    keys.push_back(DecodeByte(byte));
  }
}

void KeyDecoder::FeedEscape(uint8_t byte, std::vector<KeyWord>& keys) {
  if (held_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      held_ += static_cast<char>(byte);
      return;
    }
    // Has to come before the call of Feed below. With the Esc still held, Feed would return here
    // with the same byte without end. A second Esc thus gives one KeyEsc and is itself held anew.
    held_.clear();
    const int alt = AltScan(byte);
    if (alt >= 0) {
      keys.push_back(ExtendedKey(static_cast<uint8_t>(alt)));
      return;
    }
    keys.push_back(KeyEsc);  // a lone Esc, then the byte on its own
    Feed(byte, keys);
    return;
  }
  // "[[" introduces the Linux console's function keys; otherwise a final byte ends the sequence.
  const bool linuxPrefix = held_ == "\x1b[" && byte == '[';
  // linuxPrefix is worked out before this line because it compares the bytes held without the new
  // one.
  held_ += static_cast<char>(byte);
  // The length limit keeps input that never sends a final byte from growing held_ for ever. At 17
  // bytes, the Esc included, the sequence is dropped without a key unless that byte is a final
  // one.
  if (!linuxPrefix && (IsFinal(byte) || held_.size() > 16)) {
    const std::string body = held_.substr(1);
    held_.clear();
    if (IsFinal(byte)) {
      DecodeSequence(body, keys);
    }
  }
}

void KeyDecoder::FeedUtf8(uint8_t byte, std::vector<KeyWord>& keys) {
  held_ += static_cast<char>(byte);
  const auto lead = static_cast<uint8_t>(held_[0]);
  // The lead byte gives the length. A byte of 80h..BFh cannot start a character, so it counts as 1
  // and is dropped below.
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (held_.size() < length) {
    return;
  }
  // The mask keeps the lead byte's own bits: 1Fh, 0Fh or 07h for 2, 3 or 4 bytes. For C3h A9h that
  // is 3, then 3 << 6 | 29h = E9h, the letter é.
  char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (size_t i = 1; i < length; ++i) {
    c = c << 6 | (static_cast<uint8_t>(held_[i]) & 0x3F);
  }
  held_.clear();
  const int code = length == 1 ? -1 : UnicodeToCp437(c);  // a stray byte is no character
  // Besides -1 this keeps out glyphs whose codes are control codes. A typed heart is 03h in code
  // page 437 and would otherwise reach the reader as the Ctrl-C character.
  if (code >= 0x80) {
    keys.push_back(MakeKey(0, static_cast<uint8_t>(code)));
  }
}

// Any other unfinished sequence or UTF-8 character is dropped without a key. Nothing is held
// afterwards, so the next byte starts afresh.
void KeyDecoder::Timeout(std::vector<KeyWord>& keys) {
  if (held_ == "\x1b") {
    keys.push_back(KeyEsc);
  } else if (held_ == "\x1b[" || held_ == "\x1bO") {
    // Esc and then "[" or "O" typed quickly: Alt with that key has no BIOS code, so both keys.
    keys.push_back(KeyEsc);
    keys.push_back(CharKey(static_cast<uint8_t>(held_[1])));
  }
  held_.clear();
}

std::vector<KeyWord> DecodeKeys(std::string_view input) {
  KeyDecoder decoder;
  std::vector<KeyWord> keys;
  for (char ch : input) {
    decoder.Feed(static_cast<uint8_t>(ch), keys);
  }
  // Without this an Esc at the very end of the input would stay held and be lost.
  decoder.Timeout(keys);
  return keys;
}
