// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/notice.h"
#include "platform/sound/alsa_side_tone.h"
#include "platform/sound/console_side_tone.h"
#include "platform/sound/side_tone.h"
#include "platform/sound/wav_side_tone.h"

namespace {

// Sounds nothing.
class NoSideTone : public SideTone {
 public:
  void Change(const ToneChange&) override {}
};

}  // namespace

// Every path returns an object, so the caller gets no null pointer. A backend that does not open
// leaves its reason in error, and control falls through to the last notice and a NoSideTone.
std::unique_ptr<SideTone> OpenSideTone() {
  const char* setting = std::getenv("TORBA_SIDETONE");
  // An unset variable and an empty one count as the same choice.
  std::string choice = setting ? setting : "";
  std::string error;
  if (choice.empty()) {
    if (auto tone = AlsaSideTone::Open("default", &error)) {
      Notice("side-tone on the sound card");
      return tone;
    }
    Notice("no side-tone: %s", error.c_str());
    return std::make_unique<NoSideTone>();
  }
  if (choice == "none") {
    Notice("no side-tone");
    return std::make_unique<NoSideTone>();
  }
  // rfind from position 0 can match only at the start, so this is a prefix test.
  if (choice == "alsa" || choice.rfind("alsa:", 0) == 0) {
    // "alsa:" is 5 characters long: "alsa:hw:1" gives the device "hw:1", while "alsa" and a bare
    // "alsa:" give "default".
    std::string device = choice.size() > 5 ? choice.substr(5) : "default";
    if (auto tone = AlsaSideTone::Open(device, &error)) {
      Notice("side-tone on the sound card %s", device.c_str());
      return tone;
    }
  } else if (choice.rfind("wav:", 0) == 0 && choice.size() > 4) {
    if (auto tone = WavSideTone::Open(choice.substr(4), &error)) {
      Notice("side-tone into %s", choice.c_str() + 4);
      return tone;
    }
  } else if (choice == "console") {
    if (auto tone = ConsoleSideTone::Open(&error)) {
      Notice("side-tone on the console beeper");
      return tone;
    }
  } else {
    // A bare "wav:" also ends here, because its branch asks for at least one character of file
    // name.
    error = "TORBA_SIDETONE=" + choice + " is not alsa[:DEVICE], wav:FILE, console or none";
  }
  Notice("no side-tone: %s", error.c_str());
  return std::make_unique<NoSideTone>();
}
