// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keying protocol's requests applied to the keyer: texts, speeds and replies go into the
// front's sequencer (net_sequencer.h), the other settings to the keyer's record as the protocol
// maps them (net_settings.h), with the values the keyer started with as those of ESC 0.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "keyer/engine/keyer_state.h"
#include "keyer/shell/command_interface.h"
#include "keyer/shell/net_items.h"
#include "keyer/shell/net_request.h"
#include "keyer/shell/net_sequencer.h"
#include "keyer/shell/net_takeover.h"

class Machine;

// What a request did to the queue: kept it, emptied it (replies still waiting will not come), or
// was refused because the queue is full.
enum class NetQueue { Kept, Flushed, Refused };

class NetKeyer {
 public:
  // Takes the keyer's settings as they are now as the start values of ESC 0.
  NetKeyer(KeyerState& state, KeyerDevices& devices, Machine& machine);
  NetKeyer(const NetKeyer&) = delete;
  NetKeyer& operator=(const NetKeyer&) = delete;

  // The queue and its sequencer, for the tick and for other fronts on the same keyer.
  NetSequencer& Sequencer() { return sequencer_; }
  NetKeyingState& Record() { return sequencer_.Record(); }
  const NetKeyingState& Record() const { return sequencer_.Record(); }
  void Tick() { sequencer_.Tick(); }

  // The rest runs under the interrupt lock.

  bool Queue(std::string_view items) { return sequencer_.Queue(items); }
  uint32_t NewReplyId() { return sequencer_.NewReplyId(); }
  size_t Free() const { return sequencer_.Free(); }
  size_t Unsent() const { return sequencer_.Unsent(); }

  // A request that changes a setting or the keying (not a text, a reply or the exit).
  NetQueue Apply(const NetRequest& request);

  bool SetSpeed(int wpm) { return sequencer_.SetSpeed(wpm); }
  void SetTone(int hz);
  void SetVolume(int volume);
  void SetWeight(int weight);
  void SetPttLead(int milliseconds);
  void SetPtt(bool on) { sequencer_.SetPtt(on); }
  void Tune(int seconds) { sequencer_.Tune(seconds); }
  void Abort() { sequencer_.Abort(); }  // ESC 4
  void Reset();                         // ESC 0
  void EnterWordMode();
  bool WordMode() const { return wordMode_; }

  void CommandRan(uint8_t command) { sequencer_.CommandRan(command); }

 private:
  void UpdateMonitor();

  KeyerState& state_;
  NetSequencer sequencer_;
  bool wordMode_ = false;
  int tone_, volume_ = 100;
  struct {
    int16_t SpeedDivisor;
    uint16_t ToneHz;
    uint8_t DashUnits, GapUnits, CharGapUnits, MonitorOn;
  } start_;
};

// The command handler of the software interrupt beside the network front.
inline void CommandHandlerBesideNet(Registers& regs, InterruptCall& call, KeyerState& state,
                                    KeyerDevices& devices, const VectorTarget& oldSoftIntVector,
                                    NetKeyer& keyer) {
  CommandHandlerBesideNet(regs, call, state, devices, oldSoftIntVector, keyer.Sequencer());
}
