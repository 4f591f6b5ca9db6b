// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes from a logger through the keyer-box protocol: the box answers only what the stream
// asks (version, echo, status, pot and the chip's readings), asks the keyer for nothing while the
// host is closed, and hands it only well-formed buffer items.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "keyer/shell/box_protocol.h"

namespace {

struct CheckedKeying final : BoxKeying {
  void HostOpen(bool open) override {
    FUZZ_CHECK(open != Open);
    Open = open;
  }
  void Settings(const BoxSettings&) override { FUZZ_CHECK(Open); }
  bool Buffer(std::string_view items) override {
    FUZZ_CHECK(Open);
    FUZZ_CHECK(!items.empty());
    const auto first = static_cast<uint8_t>(items[0]);
    if (first >= 0x20) {
      FUZZ_CHECK(items.size() == 1 && first < 0x80 && !(first >= 'a' && first <= 'z'));
    } else {
      FUZZ_CHECK(first >= BoxItemSpeed && first <= BoxItemMerge);
      FUZZ_CHECK(items.size() == 1 + static_cast<size_t>(BoxItemArguments(first)));
    }
    return true;
  }
  void Backspace() override { FUZZ_CHECK(Open); }
  void Clear() override { FUZZ_CHECK(Open); }
  void Pause(bool) override { FUZZ_CHECK(Open); }
  void KeyImmediate(bool) override { FUZZ_CHECK(Open); }
  uint8_t Status() const override { return BoxStatusBusy; }
  int KeyerWpm() const override { return 30; }
  bool Open = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckedKeying keying;
  BoxHost host(keying);
  std::string answer;
  for (size_t at = 0; at < size; ++at) {
    const size_t before = answer.size();
    host.Feed(data[at], answer);
    FUZZ_CHECK(host.Open() == keying.Open);
    // One byte ends at most one command, and the longest answer is an EEPROM dump.
    FUZZ_CHECK(answer.size() - before <= 256);
  }
  return 0;
}
