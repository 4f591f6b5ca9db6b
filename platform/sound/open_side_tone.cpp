#include <cstdio>
#include <cstdlib>
#include <string>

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

std::unique_ptr<SideTone> OpenSideTone() {
  const char* setting = std::getenv("TORBA_SIDETONE");
  std::string choice = setting ? setting : "";
  std::string error;
  if (choice.empty()) {
    if (auto tone = AlsaSideTone::Open("default", &error)) {
      std::fprintf(stderr, "torba: side-tone on the sound card\n");
      return tone;
    }
    std::fprintf(stderr, "torba: no side-tone: %s\n", error.c_str());
    return std::make_unique<NoSideTone>();
  }
  if (choice == "none") {
    std::fprintf(stderr, "torba: no side-tone\n");
    return std::make_unique<NoSideTone>();
  }
  if (choice == "alsa" || choice.rfind("alsa:", 0) == 0) {
    std::string device = choice.size() > 5 ? choice.substr(5) : "default";
    if (auto tone = AlsaSideTone::Open(device, &error)) {
      std::fprintf(stderr, "torba: side-tone on the sound card %s\n", device.c_str());
      return tone;
    }
  } else if (choice.rfind("wav:", 0) == 0 && choice.size() > 4) {
    if (auto tone = WavSideTone::Open(choice.substr(4), &error)) {
      std::fprintf(stderr, "torba: side-tone into %s\n", choice.c_str() + 4);
      return tone;
    }
  } else if (choice == "console") {
    if (auto tone = ConsoleSideTone::Open(&error)) {
      std::fprintf(stderr, "torba: side-tone on the console beeper\n");
      return tone;
    }
  } else {
    error = "TORBA_SIDETONE=" + choice + " is not alsa[:DEVICE], wav:FILE, console or none";
  }
  std::fprintf(stderr, "torba: no side-tone: %s\n", error.c_str());
  return std::make_unique<NoSideTone>();
}
