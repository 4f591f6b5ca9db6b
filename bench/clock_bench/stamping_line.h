// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the clock bench watches a line through: the line's observer of when each edge reached
// its device or clients, a serial device that notes when each call came, and a client that
// reads a virtual line.

#include <sys/ioctl.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/clock_bench/processes.h"
#include "platform/line/line_client.h"
#include "platform/line/modem_line.h"
#include "platform/line/tty_line.h"

// When each edge reached its device or its line's clients, as the line tells its observer.
class EdgeLog : public EdgeObserver {
 public:
  EdgeLog() { arrivals_.reserve(1 << 20); }
  void Reached(const LineEdge& edge, int64_t reachedNs) override {
    std::lock_guard guard(mutex_);
    if (arrivals_.size() < arrivals_.capacity()) {
      arrivals_.push_back({edge.At.TimelineNs, reachedNs});
    }
  }
  struct Arrival {
    int64_t TimelineNs;
    int64_t At;
  };
  std::vector<Arrival> Take() {
    std::lock_guard guard(mutex_);
    return arrivals_;
  }
  size_t Count() {
    std::lock_guard guard(mutex_);
    return arrivals_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<Arrival> arrivals_;
};

// A serial device that notes when each call reaches it.
class StampingTty : public TtyDevice {
 public:
  StampingTty() { calls.reserve(1 << 20); }
  int GetBits(int* bits) override {
    *bits = TIOCM_CTS | TIOCM_DSR | TIOCM_CD;
    return 0;
  }
  int SetBits(int bits) override { return Note(bits); }
  int ClearBits(int bits) override { return Note(bits); }
  // As a driver with TIOCMIWAIT whose inputs stay as they are.
  int WaitChange(int) override {
    std::unique_lock guard(waitMutex_);
    waitEnded_.wait(guard, [this] { return cancelled_; });
    cancelled_ = false;
    return EINTR;
  }
  void CancelWait() override {
    std::lock_guard guard(waitMutex_);
    cancelled_ = true;
    waitEnded_.notify_all();
  }
  void PollPause() override { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

  std::atomic<int64_t> lastRts{0};
  std::vector<int64_t> calls;  // when each output call came, in order

 private:
  std::mutex waitMutex_;
  std::condition_variable waitEnded_;
  bool cancelled_ = false;
  int Note(int bits) {
    const int64_t now = MonotonicNs();
    if (bits & TIOCM_RTS) {
      lastRts = now;
    }
    if (calls.size() < calls.capacity()) {
      calls.push_back(now);
    }
    return 0;
  }
};

// Reads a virtual line as a client would. What its own reading costs is taken out of the
// process's figures.
class ClientReader {
 public:
  ClientReader(const std::string& path, bool realTime) {
    thread_ = std::thread([this, path, realTime] {
      if (realTime) {
        TakeFifo(60);
      }
      std::string error;
      auto client = LineClient::AttachPath(path, &error);
      attached_ = client != nullptr;
      while (client && !stop_) {
        client->Next(std::chrono::milliseconds(200));
        if (asked_.load(std::memory_order_acquire)) {
          usage_ = UsageOf(RUSAGE_THREAD);
          asked_.store(false, std::memory_order_release);
        }
      }
      attached_ = false;
    });
  }
  ~ClientReader() {
    stop_ = true;
    thread_.join();
  }
  // The reader's own CPU time and context switches so far.
  Usage Sample() {
    asked_.store(true, std::memory_order_release);
    while (asked_.load(std::memory_order_acquire) && attached_) {
      std::this_thread::yield();
    }
    return usage_;
  }

 private:
  std::atomic<bool> stop_ = false, asked_ = false, attached_ = true;
  Usage usage_{};
  std::thread thread_;
};
