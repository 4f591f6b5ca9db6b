// SPDX-License-Identifier: GPL-3.0-or-later
// The remote link's datagrams as they arrive from the network: opening one under the key is
// bounded and never applies what does not authenticate, and a payload that parses encodes back
// to exactly its bytes (so there is one reading of every packet).
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "platform/line/modem_line.h"
#include "platform/remote/link_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = StartLinkCrypto();
  FUZZ_CHECK(started);
  LinkPayload payload;
  if (DecodeLinkPayload(data, size, &payload)) {
    FUZZ_CHECK(payload.EdgeCount <= LinkMaxEdges);
    for (size_t i = 0; i < payload.EdgeCount; ++i) {
      FUZZ_CHECK((payload.Edges[i].Outputs & ~LineOutputs) == 0);
      FUZZ_CHECK(i == 0 || payload.Edges[i].Index == payload.Edges[i - 1].Index + 1);
    }
    uint8_t again[LinkMaxPayload];
    const size_t againSize = EncodeLinkPayload(payload, again);
    FUZZ_CHECK(againSize == size && std::memcmp(again, data, size) == 0);
  }
  // The seeds are sealed under this key, so that the fuzzer reaches the parser through it too.
  RemoteKey key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  LinkPayload opened;
  if (OpenLinkPacket(data, size, key, &opened)) {
    FUZZ_CHECK(size <= LinkMaxDatagram);
    uint8_t sealed[LinkMaxDatagram];
    LinkPayload reopened;
    FUZZ_CHECK(OpenLinkPacket(sealed, SealLinkPacket(opened, key, sealed), key, &reopened));
    FUZZ_CHECK(reopened.Sequence == opened.Sequence && reopened.EdgeCount == opened.EdgeCount);
  }
  return 0;
}
