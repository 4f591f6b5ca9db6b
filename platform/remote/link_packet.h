// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/remote/remote_key.h"

// One datagram of the remote link. On the wire it is the magic "TRL1", a random 24-byte nonce,
// and the payload sealed with XChaCha20-Poly1305 (libsodium's IETF construction) under the
// pre-shared key, the magic as associated data. Inside, little-endian:
//
//   both ends   kind u8, flags u8, session u64, echoSession u64, sequence u64,
//               txNs i64, echoTxNs i64, echoHoldNs i64
//   operator    originNs i64, count u8, count x {index u32, tick u64, timelineNs i64, outputs u8}
//   rig         usedPermille u16, delayMs u16
//
// session: the sending end's random number for this run; echoSession: the other end's, as last
// heard (0: none yet). sequence counts the sender's packets from 1. txNs: the sender's
// CLOCK_MONOTONIC when it sent; echoTxNs and echoHoldNs: the txNs of the last packet heard from
// the other end and how long ago it came, for the round trip. The operator's edges are the
// recent changes of its line, consecutive indices, oldest first, each at its place on the
// keyer's timeline; originNs is where that timeline's 0 lies on the operator's clock.
enum class LinkKind : uint8_t { Operator = 1, Rig = 2 };

constexpr uint8_t LinkOriginKnown = 0x01;  // operator: originNs holds the timeline's origin
constexpr uint8_t LinkPlaying = 0x01;      // rig: edges are being played out
constexpr size_t LinkMaxEdges = 24;
constexpr size_t LinkHeaderBytes = 4 + 24;  // magic and nonce
constexpr size_t LinkTagBytes = 16;
constexpr size_t LinkCommonBytes = 50;
constexpr size_t LinkEdgeBytes = 21;
constexpr size_t LinkMaxPayload = LinkCommonBytes + 9 + LinkMaxEdges * LinkEdgeBytes;
constexpr size_t LinkMaxDatagram = LinkHeaderBytes + LinkMaxPayload + LinkTagBytes;

struct LinkEdge {
  uint32_t Index = 0;
  uint64_t Tick = 0;
  int64_t TimelineNs = 0;
  uint8_t Outputs = 0;  // LineDtr | LineRts
};

struct LinkPayload {
  LinkKind Kind = LinkKind::Operator;
  uint8_t Flags = 0;
  uint64_t Session = 0;
  uint64_t EchoSession = 0;
  uint64_t Sequence = 0;
  int64_t TxNs = 0;
  int64_t EchoTxNs = 0;
  int64_t EchoHoldNs = 0;
  // The operator's part.
  int64_t OriginNs = 0;
  uint8_t EdgeCount = 0;
  std::array<LinkEdge, LinkMaxEdges> Edges{};
  // The rig's part: how much of its playout delay the edges' way took lately (1000: all of it),
  // and the delay.
  uint16_t UsedPermille = 0;
  uint16_t DelayMs = 0;
};

// The payload's bytes; returns their count (at most LinkMaxPayload).
size_t EncodeLinkPayload(const LinkPayload& payload, uint8_t* out);
// Parses a payload, strictly: exact length for its kind, at most LinkMaxEdges edges with
// consecutive indices, only DTR and RTS in the outputs. False for anything else.
bool DecodeLinkPayload(const uint8_t* data, size_t size, LinkPayload* payload);

// Seals a payload into a datagram (at most LinkMaxDatagram bytes); returns its size.
size_t SealLinkPacket(const LinkPayload& payload, const RemoteKey& key, uint8_t* out);
// Opens a datagram: false unless it is one sealed under `key` that decodes. The work is bounded
// by LinkMaxDatagram whatever arrives.
bool OpenLinkPacket(const uint8_t* data, size_t size, const RemoteKey& key, LinkPayload* payload);

// Starts libsodium; false when it cannot (then no packet may be sealed or opened).
bool StartLinkCrypto();
