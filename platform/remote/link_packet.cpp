// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/remote/link_packet.h"

#include <sodium.h>

#include <cstring>

#include "platform/line/modem_line.h"

namespace {

// Turns a LinkPayload into an encrypted datagram and back. Sealing encodes the fields into a local
// buffer, then encrypts that behind the magic and a nonce; opening checks size and magic,
// decrypts, and only then parses. Encoder and decoder must take the fields in the same order and
// widths, since nothing on the wire names them. StartLinkCrypto has to succeed before either
// direction is used.
constexpr uint8_t Magic[4] = {'T', 'R', 'L', '1'};
// Origin (8) and edge count (1): the size of an operator payload without edges, 59 bytes against
// the rig's 54.
constexpr size_t OperatorBytes = LinkCommonBytes + 9;
constexpr size_t RigBytes = LinkCommonBytes + 4;
static_assert(RigBytes <= OperatorBytes, "a reply is never larger than what it answers");
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == 24);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == LinkTagBytes);

// Appends integers low byte first, whatever the host's byte order: 0x0102 in two bytes becomes 02
// 01. It has no bounds check, so the caller's buffer must hold the whole payload.
class Writer {
 public:
  explicit Writer(uint8_t* out) : out_(out) {}
  void Put(uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out_[size_++] = static_cast<uint8_t>(value >> (8 * i));
  }
  size_t Size() const { return size_; }

 private:
  uint8_t* out_;
  size_t size_ = 0;
};

// Mirror of Writer. Get does not check what is left, so the decoder compares sizes before it
// reads.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t Get(int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t{data_[at_++]} << (8 * i);
    return value;
  }
  size_t Left() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

size_t EncodeLinkPayload(const LinkPayload& payload, uint8_t* out) {
  Writer writer(out);
  writer.Put(static_cast<uint8_t>(payload.Kind), 1);
  writer.Put(payload.Flags, 1);
  writer.Put(payload.Session, 8);
  writer.Put(payload.EchoSession, 8);
  writer.Put(payload.Sequence, 8);
  writer.Put(static_cast<uint64_t>(payload.TxNs), 8);
  writer.Put(static_cast<uint64_t>(payload.EchoTxNs), 8);
  writer.Put(static_cast<uint64_t>(payload.EchoHoldNs), 8);
  if (payload.Kind == LinkKind::Operator) {
    // Clamped so that the loop stays inside Edges and the output within LinkMaxPayload; a count of
    // 30 is written as 24, with the first 24 edges.
    const uint8_t count = payload.EdgeCount <= LinkMaxEdges ? payload.EdgeCount : LinkMaxEdges;
    writer.Put(static_cast<uint64_t>(payload.OriginNs), 8);
    writer.Put(count, 1);
    for (size_t i = 0; i < count; ++i) {
      const LinkEdge& edge = payload.Edges[i];
      writer.Put(edge.Index, 4);
      writer.Put(edge.Tick, 8);
      writer.Put(static_cast<uint64_t>(edge.TimelineNs), 8);
      writer.Put(edge.Outputs, 1);
    }
  } else {
    writer.Put(payload.UsedPermille, 2);
    writer.Put(payload.DelayMs, 2);
  }
  return writer.Size();
}

bool DecodeLinkPayload(const uint8_t* data, size_t size, LinkPayload* payload) {
  if (size < LinkCommonBytes) {
    return false;
  }
  Reader reader(data, size);
  // Filled locally and copied out at the end, so a rejected payload leaves the caller's object
  // unchanged.
  LinkPayload parsed;
  const uint8_t kind = static_cast<uint8_t>(reader.Get(1));
  if (kind != static_cast<uint8_t>(LinkKind::Operator) &&
      kind != static_cast<uint8_t>(LinkKind::Rig)) {
    return false;
  }
  parsed.Kind = static_cast<LinkKind>(kind);
  parsed.Flags = static_cast<uint8_t>(reader.Get(1));
  parsed.Session = reader.Get(8);
  parsed.EchoSession = reader.Get(8);
  parsed.Sequence = reader.Get(8);
  parsed.TxNs = static_cast<int64_t>(reader.Get(8));
  parsed.EchoTxNs = static_cast<int64_t>(reader.Get(8));
  parsed.EchoHoldNs = static_cast<int64_t>(reader.Get(8));
  if (parsed.Kind == LinkKind::Operator) {
    if (reader.Left() < 9) {
      return false;
    }
    parsed.OriginNs = static_cast<int64_t>(reader.Get(8));
    parsed.EdgeCount = static_cast<uint8_t>(reader.Get(1));
    // The count is bounded before it drives the loop over Edges. Two edges need exactly 42 bytes
    // left; a shorter or longer rest is refused.
    if (parsed.EdgeCount > LinkMaxEdges || reader.Left() != parsed.EdgeCount * LinkEdgeBytes) {
      return false;
    }
    for (size_t i = 0; i < parsed.EdgeCount; ++i) {
      LinkEdge& edge = parsed.Edges[i];
      edge.Index = static_cast<uint32_t>(reader.Get(4));
      edge.Tick = reader.Get(8);
      edge.TimelineNs = static_cast<int64_t>(reader.Get(8));
      edge.Outputs = static_cast<uint8_t>(reader.Get(1));
      if (edge.Outputs & ~LineOutputs) {
        return false;
      }
      // The sum is 32 bits wide, so index 0 is accepted after 0xFFFFFFFF.
      if (i > 0 && edge.Index != parsed.Edges[i - 1].Index + 1) {
        return false;
      }
    }
  } else {
    if (reader.Left() != 4) {
      return false;
    }
    parsed.UsedPermille = static_cast<uint16_t>(reader.Get(2));
    parsed.DelayMs = static_cast<uint16_t>(reader.Get(2));
  }
  *payload = parsed;
  return true;
}

size_t SealLinkPacket(const LinkPayload& payload, const RemoteKey& key, uint8_t* out) {
  uint8_t plain[LinkMaxPayload];
  const size_t plainSize = EncodeLinkPayload(payload, plain);
  std::memcpy(out, Magic, sizeof Magic);
  uint8_t* nonce = out + sizeof Magic;
  // A nonce must not repeat under one key. At 24 random bytes a repeat is negligible, so no
  // counter has to survive a restart.
  randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  unsigned long long sealed = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out + LinkHeaderBytes, &sealed, plain, plainSize,
                                             Magic, sizeof Magic, nullptr, nonce, key.data());
  // The sealed size includes the 16-byte tag: a rig payload of 54 bytes gives 28 + 54 + 16 = 98.
  return LinkHeaderBytes + static_cast<size_t>(sealed);
}

bool OpenLinkPacket(const uint8_t* data, size_t size, const RemoteKey& key, LinkPayload* payload) {
  // The lower bound keeps the size subtraction below from wrapping; the upper one ensures the
  // plaintext fits in plain.
  if (size < LinkHeaderBytes + LinkTagBytes + LinkCommonBytes || size > LinkMaxDatagram ||
      std::memcmp(data, Magic, sizeof Magic) != 0) {
    return false;
  }
  uint8_t plain[LinkMaxPayload];
  unsigned long long plainSize = 0;
  // Fails when the key, nonce, magic or ciphertext differs from what was sealed, so no field is
  // parsed from an unauthenticated datagram.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain, &plainSize, nullptr, data + LinkHeaderBytes,
                                                 size - LinkHeaderBytes, Magic, sizeof Magic,
                                                 data + sizeof Magic, key.data()) != 0) {
    return false;
  }
  return DecodeLinkPayload(plain, static_cast<size_t>(plainSize), payload);
}

bool StartLinkCrypto() {
  // sodium_init returns 1 when the library is already initialised, so repeated calls succeed too;
  // only -1 is failure.
  return sodium_init() >= 0;
}
