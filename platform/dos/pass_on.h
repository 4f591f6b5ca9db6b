// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Calls that a handler hands on to a previous handler run here, on a thread of their own and one
// at a time in order, so that a previous handler that hangs or keeps writing text holds up only
// the calls handed on after it, never the handler's own service or its removal.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dos/call_frames.h"
#include "platform/dos/registers.h"
#include "platform/wake_event.h"

struct PassOnJob {
  int Fd = -1;                  // the caller's connection, owned by the job
  std::string PreviousPath;     // the previous handler's saved name
  Registers Regs;               // as the call came, and as it goes back when the handler fails
  std::vector<LentBlock> Lent;  // the caller's lent memory
  std::string Unsent;           // what the caller has not been sent yet (its entry bytes)
};

class PassOnService {
 public:
  // Calls waiting beyond the one in progress; one more is answered at once, unchanged.
  static constexpr size_t MaxWaiting = 8;

  PassOnService();
  ~PassOnService();
  PassOnService(const PassOnService&) = delete;
  PassOnService& operator=(const PassOnService&) = delete;

  // Takes the job over. False (the job left to the caller) when too many wait already.
  bool Add(PassOnJob& job);
  // Gives up the call in progress at once and answers no more; idempotent.
  void Stop();

 private:
  void Run();

  std::mutex lock_;
  std::deque<PassOnJob> waiting_;
  WakeEvent wake_;
  WakeEvent cancel_;  // readable once stopping: ends the call in progress
  WakeableThread thread_{wake_};
};

// Sends the job's registers back as the reply (after what is unsent), then closes its
// connection.
void AnswerUnchanged(PassOnJob& job);
