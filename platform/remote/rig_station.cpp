// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/remote/rig_station.h"

#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/edge_timing.h"
#include "platform/line/edge_priority.h"
#include "platform/line/line_monitor.h"
#include "platform/notice.h"
#include "platform/remote/link_socket.h"

namespace {

// Runs the rig end on three threads joined by fixed-size rings, atomics and wake events. Receive
// reads the socket, lets RigLink judge and answer each datagram, and queues what was accepted as
// news. Play feeds the news to a Playout and posts the changes that fall due to the line, and
// Report prints what Play tells it along with the counters. Socket, link, line and time origin
// must be in place before the threads start, and the threads must have stopped before the socket
// closes.
constexpr int64_t DroppedQuietNs = 60'000'000'000;

void ShowChange(LineMonitor* monitor, const LineChange& change) {
  if (monitor) {
    std::fputs(monitor->Change(change).c_str(), stdout);
    // Flushed at each change, since output into a pipe or file is buffered and would show the
    // keying late.
    std::fflush(stdout);
  }
}

void SayPlayoutNotice(const PlayoutNotice& notice) {
  switch (notice.Event) {
    case PlayoutEvent::LinkUp:
      Notice(notice.Count ? "link back: resynchronised" : "link up");
      break;
    case PlayoutEvent::LinkLost:
      Notice("link lost: nothing heard for %lld ms: key up, PTT off",
             static_cast<long long>(notice.ValueNs / 1'000'000));
      break;
    case PlayoutEvent::Late:
      Notice("an edge came %.1f ms after its time: the keying goes on that much later",
             static_cast<double>(notice.ValueNs) / 1e6);
      break;
    case PlayoutEvent::EdgesMissed:
      Notice("%u edges never arrived", notice.Count);
      break;
    case PlayoutEvent::KeyReleased:
      Notice("the key was down for %lld s: let up until the operator's key comes up",
             static_cast<long long>(notice.ValueNs / 1'000'000'000));
      break;
  }
}

}  // namespace

std::unique_ptr<RigStation> RigStation::Open(const RigSettings& settings, const RemoteKey& key,
                                             std::unique_ptr<ModemLine> line, std::string* error) {
  // Comes first, because the random session number below and the sealing of packets need the
  // library started.
  if (!StartLinkCrypto()) {
    *error = "cannot start the cryptography library";
    return nullptr;
  }
  std::unique_ptr<RigStation> station(new RigStation());
  if (!station->receiveWake_.Valid() || !station->playWake_.Valid() ||
      !station->reportWake_.Valid()) {
    *error = "cannot make an event";
    return nullptr;
  }
  station->socket_ = OpenLinkSocketAt(settings.Listen, &station->listening_, error);
  if (station->socket_ < 0) {
    return nullptr;
  }
  uint64_t session = 0;
  // Zero means "no session" in the link's checks, so it is drawn again. A fresh number for each
  // run is what makes packets recorded from another run echo the wrong session.
  while (session == 0) {
    randombytes_buf(&session, sizeof session);
  }
  station->settings_ = settings;
  station->link_ = std::make_unique<RigLink>(key, session, settings.Playout.DelayNs);
  station->line_ = std::move(line);
  station->originNs_ = MonotonicNs();
  // The line is put at rest before the player thread exists, so this cannot land on top of an edge
  // already played.
  station->line_->Post({0, {0, 0}, LineEdge::DueNow});
  // The threads hold a plain pointer to the station, which stays good because the destructor stops
  // them before the members go. Those that take from the queues start before the receiver that
  // fills them.
  station->reporter_.Start([raw = station.get()] { raw->Report(); });
  station->player_.Start([raw = station.get()] { raw->Play(); });
  station->receiver_.Start([raw = station.get()] { raw->Receive(); });
  return station;
}

RigStation::~RigStation() {
  // Stopped from the source onwards: no news comes in while the player closes, and the reporter is
  // still there to show the player's last change.
  receiver_.Stop();
  player_.Stop();  // its last act puts the key up and PTT off
  reporter_.Stop();
  if (socket_ >= 0) {
    close(socket_);
  }
}

void RigStation::Receive() {
  uint8_t datagram[LinkMaxDatagram + 1];
  uint8_t reply[LinkMaxDatagram];
  uint64_t peer = 0;
  while (!receiver_.Stopping()) {
    // The wait has no time limit, so the wake event is in the set to let a stop get through while
    // the link is silent.
    pollfd polls[2] = {{receiveWake_.Fd(), POLLIN, 0}, {socket_, POLLIN, 0}};
    if (poll(polls, 2, -1) <= 0) {
      continue;
    }
    if (polls[0].revents & POLLIN) {
      receiveWake_.Drain();
    }
    // A bounded batch per turn, one decryption each, however many wait.
    bool told = false;
    // Whatever is left after 64 datagrams makes the next poll return at once, so the loop still
    // looks at the stop request under a flood.
    for (int i = 0; i < 64; ++i) {
      sockaddr_storage from{};
      socklen_t fromLength = sizeof from;
      const ssize_t got = recvfrom(socket_, datagram, sizeof datagram, MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (got < 0) {
        break;
      }
      // Read anew for each datagram and before RigLink's work, as it serves as the arrival time
      // for the clock estimate and as the send time in the answer.
      const int64_t now = MonotonicNs();
      link_->SetPlaying(playing_.load(std::memory_order_relaxed));
      // With MSG_TRUNC recvfrom gives the true length, which can be more than the buffer holds. It
      // is cut to LinkMaxDatagram + 1, so that RigLink sees an oversized packet but does not read
      // past the array.
      const size_t size = static_cast<size_t>(got) > sizeof datagram - 1
                              ? sizeof datagram  // too large: refused whole
                              : static_cast<size_t>(got);
      const RigLink::Result result = link_->Receive(datagram, size, now, reply);
      if (result.ReplySize > 0) {
        sendto(socket_, reply, result.ReplySize, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from),
               fromLength);
      }
      unauthenticated_.store(link_->Unauthenticated(), std::memory_order_relaxed);
      replayed_.store(link_->Replayed(), std::memory_order_relaxed);
      if (result.Outcome != RigLink::Verdict::Accepted) {
        continue;
      }
      const LinkPayload& payload = link_->Payload();
      if (payload.Session != peer) {
        peer = payload.Session;
        Notice("the operator is at %s", LinkAddressText(&from, fromLength).c_str());
      }
      // Kept outside the queue as well, so that the player learns the link is alive even when
      // news_ is full or long.
      lastHeardNs_.store(now, std::memory_order_release);
      bool lost = !news_.Push({News::Kind::Heard, now, {}});
      if (result.MappingNs) {
        // Queued ahead of the edges, because they are placed on our clock by this mapping.
        lost |= !news_.Push({News::Kind::Map, *result.MappingNs, {}});
        for (size_t e = 0; e < payload.EdgeCount; ++e) {
          lost |= !news_.Push({News::Kind::Edge, 0, payload.Edges[e]});
        }
      }
      // Counts once for a packet, however many of its items did not fit. The operator's later
      // packets repeat recent edges, so the gap may still be filled.
      if (lost) {
        newsLost_.fetch_add(1, std::memory_order_relaxed);
      }
      told = true;
    }
    if (told) {
      playWake_.Wake();
    }
    reportWake_.Wake();
  }
}

void RigStation::Apply(const PlayoutChange& change) {
  // The stamp counts from the station's start, while the due time stays on the monotonic clock:
  // with the origin at 5.0 s, a change at 5.2 s is stamped 200 ms.
  const LineStamp at{change.Tick, change.AtNs - originNs_};
  line_->Post({change.Outputs, at, change.AtNs});
  if (settings_.Monitor) {
    Said said;
    said.What = Said::Kind::Change;
    said.Change = {at, change.Outputs};
    Tell(said);
  }
}

void RigStation::Tell(const Said& said) {
  // A message that finds the ring full is dropped: the player must not wait for a slow terminal.
  said_.Push(said);
  reportWake_.Wake();
}

void RigStation::Play() {
  TakeEdgePriority();
  Playout playout(settings_.Playout);
  EdgeSleep sleep;
  std::vector<pollfd> polls;
  while (!player_.Stopping()) {
    // A packet that has come is never taken for silence, however far the queue is behind.
    if (const int64_t heard = lastHeardNs_.load(std::memory_order_acquire); heard != 0) {
      playout.Heard(heard);
    }
    // Run before the news so that a change already due does not wait behind the queue, and again
    // after it because the news may have made more due.
    RunDue(playout, MonotonicNs());
    TakeNews(playout);
    RunDue(playout, MonotonicNs());
    playing_.store(playout.Playing(), std::memory_order_relaxed);
    TellNotices(playout);
    SleepUntilNext(playout, sleep, polls);
  }
  PutLineAtRest(playout);
}

void RigStation::RunDue(Playout& playout, int64_t now) {
  while (auto change = playout.Run(now)) {
    Apply(*change);
  }
}

void RigStation::TakeNews(Playout& playout) {
  News news;
  while (news_.Pop(&news)) {
    // The time is read again for each item and due changes go out in between, so a long queue
    // cannot hold an edge back.
    const int64_t now = MonotonicNs();
    RunDue(playout, now);
    switch (news.What) {
      case News::Kind::Heard:
        playout.Heard(news.Ns);
        break;
      case News::Kind::Map:
        playout.Map(news.Ns);
        break;
      case News::Kind::Edge:
        playout.Offer(news.Edge, now);
        break;
    }
  }
}

void RigStation::TellNotices(Playout& playout) {
  PlayoutNotice notice;
  while (playout.TakeNotice(&notice)) {
    Said said;
    said.Notice = notice;
    Tell(said);
  }
}

void RigStation::SleepUntilNext(const Playout& playout, EdgeSleep& sleep,
                                std::vector<pollfd>& polls) {
  const int64_t next = playout.NextNs();
  polls.assign(1, {playWake_.Fd(), POLLIN, 0});
  bool edgeTime = false;
  // Without a next change there is no deadline, and only playWake_ (news or a stop) ends the
  // sleep.
  sleep.Wait(polls, -1, next == Playout::Never ? std::nullopt : std::optional<int64_t>(next),
             &edgeTime);
  if (polls[0].revents & POLLIN) {
    playWake_.Drain();
  }
  // The last stretch before a change is waited out on the processor; a wake-up for a time
  // that has since moved on (the silence bound, after a packet) is not.
  if (edgeTime && next != Playout::Never && next - MonotonicNs() <= sleep.MarginNs()) {
    // The condition lets a stop break off the wait before the change's time.
    WaitOutOnProcessor(next, [&] { return !player_.Stopping(); });
  }
}

void RigStation::PutLineAtRest(const Playout& playout) {
  // Closing: the key up and PTT off, whatever the operator's side last said.
  const int64_t now = MonotonicNs();
  line_->Post({0, {0, now - originNs_}, LineEdge::DueNow});
  // The line gets the rest state in any case; the monitor is told only when something was still
  // keyed, as otherwise nothing changed.
  if (settings_.Monitor && playout.Outputs() != 0) {
    Said said;
    said.What = Said::Kind::Change;
    said.Change = {{0, now - originNs_}, 0};
    Tell(said);
  }
}

void RigStation::Report() {
  std::unique_ptr<LineMonitor> monitor;
  if (settings_.Monitor) {
    monitor = std::make_unique<LineMonitor>(isatty(1) ? LineMonitor::Output::Terminal
                                                      : LineMonitor::Output::Lines);
  }
  CountersSaid counters;
  bool stop = false;
  while (!stop) {
    reportWake_.Wait(1000);
    // Read before the queue is emptied, so that the round that sees the stop still prints all that
    // was told before it, the player's last change included.
    stop = reporter_.Stopping();
    Said said;
    while (said_.Pop(&said)) {
      if (said.What == Said::Kind::Change) {
        ShowChange(monitor.get(), said.Change);
      } else {
        SayPlayoutNotice(said.Notice);
      }
    }
    SayCounters(counters);
  }
  if (monitor) {
    std::fputs(monitor->Close().c_str(), stdout);
    std::fflush(stdout);
  }
  if (const uint64_t replayed = replayed_.load(); replayed > 0) {
    Notice("dropped %llu repeated or replayed packets in all",
           static_cast<unsigned long long>(replayed));
  }
}

void RigStation::SayCounters(CountersSaid& said) {
  const int64_t now = MonotonicNs();
  const uint64_t dropped = unauthenticated_.load(std::memory_order_relaxed);
  // The first drop is said at once, later ones at most once in DroppedQuietNs. The number is the
  // total: 3 said at 0 s and 50 reached by 10 s gives one line with the total at 60 s.
  if (dropped != said.Dropped && (said.Dropped == 0 || now - said.DroppedNs >= DroppedQuietNs)) {
    Notice("dropped %llu packets that are not the operator's (wrong key, tampered or not ours)",
           static_cast<unsigned long long>(dropped));
    said.Dropped = dropped;
    said.DroppedNs = now;
  }
  const uint64_t newsLost = newsLost_.load(std::memory_order_relaxed);
  if (newsLost != said.NewsLost) {
    Notice("the playout fell behind the link %llu times",
           static_cast<unsigned long long>(newsLost));
    said.NewsLost = newsLost;
  }
}
