// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/pass_on.h"

#include <unistd.h>

#include "platform/dos/vector_call.h"
#include "platform/local_socket.h"

namespace {

// Console text and the reply of a call handed on, on their way to the caller.
class CallerLink {
 public:
  CallerLink(PassOnJob& job, int cancelFd) : job_(job), cancelFd_(cancelFd) {}

  void Console(std::string_view text) {
    while (!text.empty()) {
      std::string_view chunk = text.substr(0, MaxConsoleChunk);
      text.remove_prefix(chunk.size());
      // The frame is added behind what Unsent still holds, so the entry bytes go out ahead of any
      // text.
      AppendFrame(job_.Unsent, FrameType::Console, chunk);
      Flush();
    }
  }

  void Reply(const Registers& regs) {
    AppendFrame(job_.Unsent, FrameType::Reply, EncodeRegisters(regs));
    Flush();
  }

 private:
  void Flush() {
    // After a failed send this link sends nothing more, but the buffer is still emptied so that
    // further text cannot pile up.
    if (!broken_) {
      broken_ = !SendAll(job_.Fd, job_.Unsent.data(), job_.Unsent.size(),
                         SocketClock::now() + IdleTimeout, cancelFd_);
    }
    job_.Unsent.clear();
  }

  PassOnJob& job_;
  int cancelFd_;
  bool broken_ = false;
};

void Finish(PassOnJob& job, const Registers& regs, int cancelFd) {
  CallerLink(job, cancelFd).Reply(regs);
  close(job.Fd);
  job.Fd = -1;
}

}  // namespace

void AnswerUnchanged(PassOnJob& job) {
  Finish(job, job.Regs, -1);
}

PassOnService::PassOnService() {
  thread_.Start([this] { Run(); });
}

PassOnService::~PassOnService() {
  Stop();
}

bool PassOnService::Add(PassOnJob& job) {
  std::lock_guard guard(lock_);
  // Refused before anything is moved, so the caller still holds a whole job.
  if (thread_.Stopping() || waiting_.size() >= MaxWaiting) {
    return false;
  }
  waiting_.push_back(std::move(job));
  // Moving a job merely copies the descriptor number; without this both jobs would claim the
  // connection.
  job.Fd = -1;
  wake_.Wake();
  return true;
}

void PassOnService::Stop() {
  // Cancelling first keeps the call in progress from delaying the stop. The lock is taken only
  // afterwards, because Run needs it to get past its next check.
  cancel_.Wake();
  thread_.Stop();
  std::lock_guard guard(lock_);
  for (PassOnJob& job : waiting_) {
    // Jobs that were never started are closed without a reply.
    close(job.Fd);
  }
  waiting_.clear();
}

void PassOnService::Run() {
  while (!thread_.Stopping()) {
    wake_.Wait(-1);
    // One wake may stand for several jobs, so the queue is emptied before waiting again.
    for (;;) {
      PassOnJob job;
      {
        // Held just while a job is taken out, so Add need not wait for a slow handler.
        std::lock_guard guard(lock_);
        if (waiting_.empty() || thread_.Stopping()) {
          break;
        }
        job = std::move(waiting_.front());
        waiting_.pop_front();
      }
      std::vector<LentMemory> lent;
      for (const LentBlock& block : job.Lent) {
        lent.push_back({block.Address, block.Bytes});
      }
      CallerLink link(job, cancel_.Fd());
      Registers result = job.Regs;
      if (!CallHandlerAt(
              job.PreviousPath, result, lent, [&](std::string_view text) { link.Console(text); },
              cancel_.Fd())) {
        // Whatever a failed call left in result is dropped.
        result = job.Regs;
      }
      Finish(job, result, cancel_.Fd());
    }
  }
}
