// Fuzz target (libFuzzer) for the keying protocol's datagram parser: any datagram reads as one
// request without fault, within the protocol's ranges, and a text's items are only characters
// the keyer keys and the changes of a text.
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I.. net_request_fuzz.cpp \
//     ../keyer/shell/net_request.cpp ../keyer/shell/net_items.cpp -o net_request_fuzz

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "keyer/shell/net_items.h"
#include "keyer/shell/net_request.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool InRange(const NetRequest& request) {
  switch (request.Kind) {
    case NetRequestKind::Speed:
      return request.Value >= 4 && request.Value <= 60;
    case NetRequestKind::Tone:
      return request.Value >= 0 && request.Value <= 4000;
    case NetRequestKind::Weight:
      return request.Value >= -50 && request.Value <= 50;
    case NetRequestKind::Ptt:
      return request.Value == 0 || request.Value == 1;
    case NetRequestKind::Tune:
      return request.Value >= 1 && request.Value <= 10;
    case NetRequestKind::PttLead:
      return request.Value >= 0 && request.Value <= 50;
    case NetRequestKind::Volume:
      return request.Value >= 0 && request.Value <= 100;
    default:
      return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);
  const NetRequest request = ParseNetRequest(datagram);
  Check(InRange(request));
  Check(request.Text.size() <= NetDatagramLimit);
  if (request.Kind == NetRequestKind::Text) {
    for (const char item : NetTextItems(request.Text)) {
      const auto code = static_cast<uint8_t>(item);
      Check(code == ' ' || code == '+' || code == '.' || code == '/' || code == '?' ||
            (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || code == NetSpeedUp ||
            code == NetSpeedDown || code == NetHalfGap);
    }
  }
  return 0;
}
