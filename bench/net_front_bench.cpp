// SPDX-License-Identifier: GPL-3.0-or-later
// The network front's handling of a request: a 256-byte datagram read and queued under the
// interrupt lock, and the look-up of its sender's socket in the kernel.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "keyer/engine/keyer_state.h"
#include "keyer/shell/command_interface.h"
#include "keyer/shell/net_access.h"
#include "keyer/shell/net_items.h"
#include "keyer/shell/net_keyer.h"
#include "keyer/shell/net_request.h"
#include "keyer/shell/net_sender.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker_tones.h"
#include "tests/support/loopback_udp.h"

namespace {

// Starting and stopping do nothing, so no tick runs and what is queued is not keyed during the
// measurement.
struct NoTimebase : KeyerTimebase {
  void Activate() override {}
  void Deactivate() override {}
};

void BM_Handle256ByteDatagram(benchmark::State& run) {
  Machine machine(Machine::TimeSource::Virtual);
  KeyerState state;
  ApplyInstallSettings(state, InstallSettings{});
  SpeakerTones tones(machine.Io());
  NoTimebase timebase;
  KeyerDevices devices{machine.Io(), tones, timebase};
  NetKeyer keyer(state, devices, machine);
  std::string datagram;
  while (datagram.size() < NetDatagramLimit - 2) {
    datagram += "CQ DE DL1ABC ++TEST-- ";
  }
  datagram.resize(NetDatagramLimit - 3);
  datagram += "^\r\n";
  for (auto _ : run) {
    const NetRequest request = ParseNetRequest(datagram);
    std::string items = NetTextItems(request.Text);
    machine.Io().DisableInterrupts();
    items += NetReplyItem(keyer.NewReplyId(), true);
    benchmark::DoNotOptimize(keyer.Queue(items));
    if (keyer.Free() < 4096) {
      keyer.Abort();
    }
    machine.Io().EnableInterrupts();
  }
}
BENCHMARK(BM_Handle256ByteDatagram);

// The sender's socket asked of the kernel, once it is known (the first datagram of a socket also
// has its port looked at).
void BM_SenderLookup(benchmark::State& run) {
  sockaddr_in address;
  const int client = BoundLoopbackSocket(address);
  const NetAddress from = NetAddressOf(reinterpret_cast<sockaddr*>(&address), sizeof address);
  sockaddr_in keyer = address;
  keyer.sin_port = htons(6789);
  const NetAddress to = NetAddressOf(reinterpret_cast<sockaddr*>(&keyer), sizeof keyer);
  NetSenderLookup lookup;
  for (auto _ : run) {
    benchmark::DoNotOptimize(lookup.Owner(from, to, geteuid()));
  }
  close(client);
}
BENCHMARK(BM_SenderLookup);

}  // namespace

BENCHMARK_MAIN();
