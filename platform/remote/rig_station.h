// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_ring.h"
#include "platform/line/line_client.h"
#include "platform/line/modem_line.h"
#include "platform/remote/playout.h"
#include "platform/remote/remote_key.h"
#include "platform/remote/rig_link.h"
#include "platform/wake_event.h"

class EdgeSleep;
struct pollfd;

// The rig end at work: a receive thread that hears the link (RigLink) and answers, a playout
// thread that puts the edges on the line at their times (Playout), and a reporter thread that
// says what happens and, for --monitor, shows what is keyed. The receive thread hands the
// playout its news through a queue without locks: the playout never waits on it, so a flood of
// packets cannot hold an edge back.
struct RigSettings {
  std::string Listen = "6790";
  PlayoutSettings Playout;
  bool Monitor = false;
};

class RigStation {
 public:
  // Listens and starts; empty, with the reason, when it cannot.
  static std::unique_ptr<RigStation> Open(const RigSettings& settings, const RemoteKey& key,
                                          std::unique_ptr<ModemLine> line, std::string* error);
  // Stops, with the key up and PTT off on the line before it closes.
  ~RigStation();
  const std::string& Listening() const { return listening_; }

 private:
  struct News {
    enum class Kind : uint8_t { Heard, Map, Edge } What = Kind::Heard;
    int64_t Ns = 0;  // Heard: when it came; Map: the mapping
    LinkEdge Edge;
  };
  struct Said {
    enum class Kind : uint8_t { Playout, Change } What = Kind::Playout;
    PlayoutNotice Notice;
    LineChange Change;
  };
  // What the reporter has said of the counters so far.
  struct CountersSaid {
    uint64_t Dropped = 0;
    int64_t DroppedNs = 0;
    uint64_t NewsLost = 0;
  };

  RigStation() = default;
  void Receive();
  void Play();
  void RunDue(Playout& playout, int64_t now);
  void TakeNews(Playout& playout);
  void TellNotices(Playout& playout);
  void SleepUntilNext(const Playout& playout, EdgeSleep& sleep, std::vector<pollfd>& polls);
  void PutLineAtRest(const Playout& playout);
  void Report();
  void SayCounters(CountersSaid& said);
  void Apply(const PlayoutChange& change);
  void Tell(const Said& said);

  RigSettings settings_;
  std::unique_ptr<ModemLine> line_;
  std::unique_ptr<RigLink> link_;
  int socket_ = -1;
  std::string listening_;
  int64_t originNs_ = 0;

  EventRing<News, 4096> news_;
  EventRing<Said, 1024> said_;
  std::atomic<bool> playing_ = false;
  std::atomic<int64_t> lastHeardNs_ = 0;  // the latest authenticated packet, for the playout
  std::atomic<uint64_t> unauthenticated_ = 0;
  std::atomic<uint64_t> replayed_ = 0;
  std::atomic<uint64_t> newsLost_ = 0;

  WakeEvent receiveWake_, playWake_, reportWake_;
  WakeableThread receiver_{receiveWake_}, player_{playWake_}, reporter_{reportWake_};
};
