// SPDX-License-Identifier: GPL-3.0-or-later
// The link's datagrams, its replay window and its key file.

#include "platform/remote/link_packet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/line/modem_line.h"
#include "platform/remote/clock_offset.h"
#include "platform/remote/remote_key.h"
#include "platform/remote/replay_window.h"
#include "platform/remote/sender_link.h"
#include "tests/support/temp_folder.h"

namespace {

// Byte i is seed + 7 * i modulo 256, so the same seed gives the same key again, and seeds 1 and 2
// differ in every byte.
RemoteKey KeyOf(uint8_t seed) {
  RemoteKey key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(seed + i * 7);
  return key;
}

// Gives each field a value of its own, so that mixed-up fields show, and a negative OriginNs to
// exercise the sign. Edge indices run on from 1000 without gaps and the outputs stay within 0 to
// 3, because the decoder refuses anything else. At most 24 edges may be asked for.
LinkPayload OperatorPayload(uint8_t edges) {
  LinkPayload payload;
  payload.Kind = LinkKind::Operator;
  payload.Flags = LinkOriginKnown;
  payload.Session = 0x0102030405060708;
  payload.EchoSession = 0x1112131415161718;
  payload.Sequence = 42;
  payload.TxNs = 123456789;
  payload.EchoTxNs = 1234;
  payload.EchoHoldNs = 55;
  payload.OriginNs = -77;
  payload.EdgeCount = edges;
  for (uint8_t i = 0; i < edges; ++i) {
    payload.Edges[i] = {1000u + i, 5000u + i, 9'000'000ll * i, static_cast<uint8_t>(i % 4)};
  }
  return payload;
}

class LinkPacketTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartLinkCrypto()); }
};

TEST_F(LinkPacketTest, ASealedPacketOpensToTheSamePayloadUnderItsKeyOnly) {
  for (uint8_t edges : {0, 1, 24}) {
    const LinkPayload sent = OperatorPayload(edges);
    uint8_t datagram[LinkMaxDatagram];
    const size_t size = SealLinkPacket(sent, KeyOf(1), datagram);
    ASSERT_LE(size, LinkMaxDatagram);
    LinkPayload heard;
    ASSERT_TRUE(OpenLinkPacket(datagram, size, KeyOf(1), &heard));
    uint8_t a[LinkMaxPayload], b[LinkMaxPayload];
    // The payloads are compared in encoded form, so edge slots beyond EdgeCount and struct padding
    // play no part. The lengths must match before memcmp may run over them.
    ASSERT_EQ(EncodeLinkPayload(heard, a), EncodeLinkPayload(sent, b));
    EXPECT_EQ(0, memcmp(a, b, EncodeLinkPayload(sent, b)));
    EXPECT_FALSE(OpenLinkPacket(datagram, size, KeyOf(2), &heard)) << "another key";
  }
}

TEST_F(LinkPacketTest, EveryChangedOrMissingByteIsRefused) {
  uint8_t datagram[LinkMaxDatagram];
  const size_t size = SealLinkPacket(OperatorPayload(3), KeyOf(1), datagram);
  LinkPayload heard;
  for (size_t i = 0; i < size; ++i) {
    for (uint8_t flip : {0x01, 0x80}) {
      datagram[i] ^= flip;
      EXPECT_FALSE(OpenLinkPacket(datagram, size, KeyOf(1), &heard)) << "byte " << i;
      // The second XOR restores the byte, so each attempt has exactly one wrong bit in the whole
      // datagram.
      datagram[i] ^= flip;
    }
  }
  for (size_t cut = 0; cut < size; ++cut) {
    EXPECT_FALSE(OpenLinkPacket(datagram, cut, KeyOf(1), &heard)) << cut << " bytes";
  }
  // Opening the restored datagram shows that the refusals above came from the changes and cuts,
  // not from a packet that was bad all along.
  EXPECT_TRUE(OpenLinkPacket(datagram, size, KeyOf(1), &heard));
}

TEST_F(LinkPacketTest, PayloadsAreParsedStrictly) {
  uint8_t bytes[LinkMaxPayload + 8];
  LinkPayload parsed;
  const size_t size = EncodeLinkPayload(OperatorPayload(2), bytes);
  ASSERT_TRUE(DecodeLinkPayload(bytes, size, &parsed));
  EXPECT_EQ(parsed.EdgeCount, 2);
  EXPECT_EQ(parsed.Edges[1].Index, 1001u);
  EXPECT_EQ(parsed.OriginNs, -77);

  struct Case {
    const char* Name;
    size_t Offset;
    uint8_t Value;
    int SizeChange;
  };
  // The edge count is the byte at LinkCommonBytes + 8, and the first edge follows it. The cases
  // below patch single bytes of a two-edge payload: a count of 1 leaves bytes over, 3 runs past
  // the end, and 25 is one above the maximum. EEh in the second edge's index breaks the run 1000,
  // 1001.
  const size_t firstEdge = LinkCommonBytes + 9;
  const Case refused[] = {
      {"unknown kind", 0, 3, 0},
      {"more edges than said", LinkCommonBytes + 8, 1, 0},
      {"fewer edges than said", LinkCommonBytes + 8, 3, 0},
      {"too many edges", LinkCommonBytes + 8, 25, 0},
      {"indices not consecutive", firstEdge + LinkEdgeBytes, 0xEE, 0},
      {"an output besides DTR and RTS", firstEdge + 20, 0x04, 0},
      {"a byte too many", 0, 1, 1},
      {"a byte too few", 0, 1, -1},
  };
  for (const Case& c : refused) {
    uint8_t copy[LinkMaxPayload + 8];
    memcpy(copy, bytes, size);
    // The case with a byte too many reads one past the encoded payload, so that byte needs a
    // defined value.
    copy[size] = 0;
    copy[c.Offset] = c.Value;
    EXPECT_FALSE(DecodeLinkPayload(copy, static_cast<size_t>(static_cast<int>(size) + c.SizeChange),
                                   &parsed))
        << c.Name;
  }
}

TEST(ReplayWindowTest, EachNumberCountsOnceAndOldOnesAreRefused) {
  ReplayWindow window;
  struct Step {
    uint64_t Sequence;
    bool Taken;
  };
  // The window covers the highest number taken and the 63 below it. After 100, 37 is 63 behind and
  // still new, while 36 is 64 behind and refused. 164 then pushes out 100 and everything older,
  // leaving 101 as the oldest that can count. 200 moves the edge again, between 136 and 137.
  const Step steps[] = {{0, false},   {1, true},   {1, false},   {3, true},   {2, true},
                        {2, false},   {100, true}, {37, true},   {36, false}, {37, false},
                        {99, true},   {164, true}, {100, false}, {101, true}, {200, true},
                        {136, false}, {137, true}};
  for (const Step& step : steps) {
    EXPECT_EQ(window.Take(step.Sequence), step.Taken) << step.Sequence;
  }
}

TEST(ClockOffsetTest, TheQuickestExchangeGivesTheOffset) {
  ClockOffset clock;
  EXPECT_FALSE(clock.OffsetNs());
  // Theirs is 5 s ahead; 10 ms each way, plus extra delay on one leg in all but one exchange.
  const int64_t ahead = 5'000'000'000;
  for (int64_t i = 0; i < 20; ++i) {
    const int64_t sent = 1'000'000'000 + i * 100'000'000;
    const int64_t extra = i == 7 ? 0 : 3'000'000 + i * 1'000'000;
    const int64_t theirSend = sent + 10'000'000 + extra + ahead + 2'000'000;
    // Arguments are our send time, their hold, their send time and our receive time. For i = 7 the
    // round trip is 22 ms less the 2 ms hold, and half of it gives exactly 5 s. For i = 0 the 3 ms
    // on the outward leg would shift the estimate by 1.5 ms, which is why the quickest exchange
    // has to win.
    clock.Exchange(sent, 2'000'000, theirSend, sent + 10'000'000 + extra + 2'000'000 + 10'000'000);
  }
  EXPECT_EQ(clock.OffsetNs(), ahead);
  EXPECT_EQ(clock.RoundTripNs(), 20'000'000);
  // With a hold of -1 the round trip would come to 2 ns and beat every real exchange, so taking it
  // would ruin the offset.
  clock.Exchange(2'000'000'000, -1, 0, 2'000'000'001);  // not plausible: ignored
  EXPECT_EQ(clock.OffsetNs(), ahead);
}

TEST(LinkReporterTest, SaysUpDownAndLargeChangesAtMostEveryTenSeconds) {
  LinkReporter reporter;
  SenderLink::Status status;
  EXPECT_FALSE(reporter.Report(status, 0)) << "nothing before the link is up";
  status = {true, 23'400'000, 412, 100, true};
  // 23.4 ms is shown as 23, and 412 is in thousandths, shown as 41 %.
  EXPECT_EQ(reporter.Report(status, 1), "link up: round trip 23 ms, uses 41 % of the 100 ms delay");
  status.RoundTripNs = 60'000'000;
  EXPECT_FALSE(reporter.Report(status, 5'000'000'000)) << "too soon";
  EXPECT_TRUE(reporter.Report(status, 11'000'000'000));
  // Compared with the 60 ms last reported, this is a change of 1 ms; the ten seconds have long
  // passed, so size alone keeps it quiet.
  status.RoundTripNs = 61'000'000;
  EXPECT_FALSE(reporter.Report(status, 30'000'000'000)) << "too small a change";
  status.Up = false;
  EXPECT_EQ(reporter.Report(status, 30'000'000'001), "link down: no answer from the rig");
  EXPECT_FALSE(reporter.Report(status, 50'000'000'000));
}

TEST(RemoteKeyTest, AMadeKeyIsTheOwnersAloneAndLoadsBack) {
  ASSERT_TRUE(StartLinkCrypto());
  TempFolder folder;
  const std::string path = folder.Path() + "/remote.key";
  std::string error;
  ASSERT_TRUE(MakeRemoteKey(path, &error)) << error;
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  RemoteKey key{}, again{};
  ASSERT_TRUE(LoadRemoteKey(path, &key, &error)) << error;
  EXPECT_NE(key, RemoteKey{});
  EXPECT_FALSE(MakeRemoteKey(path, &error)) << "never over an existing key";
  ASSERT_TRUE(LoadRemoteKey(path, &again, &error));
  // Loading the same key again shows that the refused MakeRemoteKey left the file as it was.
  EXPECT_EQ(key, again);

  // Read or write permission for group or others, each alone or both together, is enough for a
  // refusal.
  for (mode_t mode : {0640, 0604, 0620, 0602, 0660}) {
    chmod(path.c_str(), mode);
    EXPECT_FALSE(LoadRemoteKey(path, &key, &error)) << std::oct << mode;
    EXPECT_NE(error.find("open to others"), std::string::npos) << error;
  }
  // Read-only for the owner is accepted, so the mode need not be exactly 0600.
  chmod(path.c_str(), 0400);
  EXPECT_TRUE(LoadRemoteKey(path, &key, &error)) << error;
}

TEST(RemoteKeyTest, OnlyOneKeyOf64HexDigitsIsAKey) {
  RemoteKey key;
  const std::string good(64, 'a');
  EXPECT_TRUE(ParseRemoteKey(good, &key));
  // One newline at the end is allowed, as a text file has; a second one is refused below. Two
  // digits make a byte, so "aa" gives AAh.
  EXPECT_TRUE(ParseRemoteKey(good + "\n", &key));
  EXPECT_EQ(key[0], 0xAA);
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), good + "\n\n",
                                 std::string(63, 'a') + "g", std::string()}) {
    EXPECT_FALSE(ParseRemoteKey(bad, &key)) << bad;
  }
}

}  // namespace
