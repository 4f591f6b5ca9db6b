// SPDX-License-Identifier: GPL-3.0-or-later
// The keying protocol's datagrams through the request parser: any datagram reads as one request
// within the protocol's ranges, and a text's items are only characters the keyer keys and the
// changes inside a text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "keyer/shell/net_items.h"
#include "keyer/shell/net_request.h"

namespace {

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
  FUZZ_CHECK(InRange(request));
  FUZZ_CHECK(request.Text.size() <= NetDatagramLimit);
  if (request.Kind == NetRequestKind::Text) {
    for (const char item : NetTextItems(request.Text)) {
      const auto code = static_cast<uint8_t>(item);
      FUZZ_CHECK(code == ' ' || code == '+' || code == '.' || code == '/' || code == '?' ||
                 (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') ||
                 code == NetSpeedUp || code == NetSpeedDown || code == NetHalfGap);
    }
  }
  return 0;
}
