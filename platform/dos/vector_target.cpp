// SPDX-License-Identifier: GPL-3.0-or-later
// The caller's side of a vector: reading a vector, its entry bytes, and calls.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "platform/dos/call_frames.h"
#include "platform/dos/console.h"
#include "platform/dos/soft_int.h"
#include "platform/dos/vector_call.h"
#include "platform/dos/vector_folder.h"
#include "platform/local_socket.h"
#include "platform/runtime_folder.h"

namespace {

// Closes the descriptor on every way out of the function that holds it. Copying is ruled out
// because two owners would close the same number twice, and the second close could hit a
// descriptor opened since.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() { close(fd_); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

}  // namespace

void InterruptCall::ReadFar(FarPointer address, uint8_t* to, int count) const {
  // The offset wraps inside the segment, as a string move on the 8086 does.
  for (int i = 0; i < count; ++i) {
    // The cast keeps the low 16 bits: from offset FFFFh, the byte at i = 1 comes from 0000h of the
    // same segment.
    to[i] = ReadFar({address.Segment, static_cast<uint16_t>(address.Offset + i)});
  }
}

// These are defaulted here, where Impl is complete, because the unique_ptr needs the whole type to
// delete it.
VectorTarget::VectorTarget() = default;
VectorTarget::~VectorTarget() = default;
VectorTarget::VectorTarget(VectorTarget&&) noexcept = default;
VectorTarget& VectorTarget::operator=(VectorTarget&&) noexcept = default;
VectorTarget::VectorTarget(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The string belongs to the target's Impl, so the pointer must not be used after that Impl is
// destroyed.
const std::string* TargetPath(const VectorTarget& target) {
  return target.impl_ ? &target.impl_->Path : nullptr;
}

bool VectorTarget::IsNull() const {
  return !impl_;
}

bool VectorTarget::ReadEntry(HandlerEntry& bytes) const {
  if (!impl_) {
    return false;
  }
  // One deadline covers the connection and all the reads together, so a handler that trickles
  // bytes cannot stretch the wait.
  auto deadline = SocketClock::now() + IdleTimeout;
  int fd = ConnectLocal(impl_->Path, deadline);
  if (fd < 0) {
    return false;
  }
  FdCloser closer(fd);
  // A stream may deliver the entry in pieces, say 4 bytes and then 6. They gather here so that the
  // caller's array stays untouched unless all ten arrive.
  HandlerEntry got{};
  size_t have = 0;
  while (have < got.size()) {
    ssize_t count = ReceiveSome(fd, got.data() + have, got.size() - have, deadline);
    if (count <= 0) {
      return false;
    }
    have += static_cast<size_t>(count);
  }
  bytes = got;
  return true;
}

bool VectorTarget::Call(Registers& regs, std::span<const LentMemory> lent,
                        const ConsoleSink& console) const {
  // A null target fails before anything is connected; -1 stands for no cancel descriptor.
  return impl_ && CallHandlerAt(impl_->Path, regs, lent, console, -1);
}

namespace {

bool LentWithinLimits(std::span<const LentMemory> lent) {
  if (lent.size() > MaxLentBlocks) {
    return false;
  }
  size_t lentBytes = 0;
  for (const LentMemory& block : lent) {
    lentBytes += block.Bytes.size();
  }
  return lentBytes <= MaxLentBytes;
}

bool SendRequest(int fd, const Registers& regs, std::span<const LentMemory> lent,
                 SocketClock::time_point deadline, int cancelFd) {
  std::string request;
  AppendFrame(request, FrameType::Request, EncodeRequest(regs, lent));
  return SendAll(fd, request.data(), request.size(), deadline, cancelFd);
}

void ShowConsole(const ConsoleSink& console, std::string_view payload) {
  if (console) {
    console(payload);
  } else {
    ConsoleWrite(payload);
  }
}

enum class AnswerStep { NeedMore, Replied, Broken };

// The answer as it arrives: the ten entry bytes, console frames, then the reply.
class AnswerReader {
 public:
  void Append(const char* data, size_t size) { in_.append(data, size); }
  // Takes every whole frame received so far; the reply's registers go into `regs`.
  AnswerStep TakeFrames(Registers& regs, const ConsoleSink& console);

 private:
  std::string in_;
  // Where the first byte not yet taken stands in in_. It moves past whole items only.
  size_t at_ = 0;
  bool entrySeen_ = false;
};

// Console text is shown as soon as its frame is whole, so it may already be out when a later frame
// proves broken. A reply ends the work, and anything after it is ignored.
AnswerStep AnswerReader::TakeFrames(Registers& regs, const ConsoleSink& console) {
  if (!entrySeen_ && in_.size() - at_ >= EntryBytes) {
    at_ += EntryBytes;
    entrySeen_ = true;
  }
  while (entrySeen_ && in_.size() - at_ >= FrameHeaderBytes) {
    FrameType type;
    uint32_t length;
    if (!ReadAnswerHeader(std::string_view(in_).substr(at_, FrameHeaderBytes), type, length)) {
      return AnswerStep::Broken;
    }
    // The frame is still incomplete: at_ stays on its header, which is read again after the next
    // Append. With a length of 20 and 12 payload bytes here, nothing is taken yet.
    if (in_.size() - at_ - FrameHeaderBytes < length) {
      break;
    }
    std::string_view payload = std::string_view(in_).substr(at_ + FrameHeaderBytes, length);
    at_ += FrameHeaderBytes + length;
    if (type == FrameType::Reply) {
      // Decoded into a copy first, so a malformed reply leaves the caller's registers as they
      // were.
      Registers result;
      if (!DecodeRegisters(payload, result)) {
        return AnswerStep::Broken;
      }
      regs = result;
      return AnswerStep::Replied;
    }
    ShowConsole(console, payload);
  }
  // The buffer is emptied only when everything in it has been taken; a partial frame keeps its
  // place.
  if (at_ > 0 && at_ == in_.size()) {
    in_.clear();
    at_ = 0;
  }
  return AnswerStep::NeedMore;
}

}  // namespace

// Sends one request, then alternates between taking whole frames and receiving more bytes until a
// reply comes. Each false return leaves regs unchanged, since only a decoded reply writes them.
bool CallHandlerAt(const std::string& path, Registers& regs, std::span<const LentMemory> lent,
                   const ConsoleSink& console, int cancelFd) {
  if (!LentWithinLimits(lent)) {
    return false;
  }
  auto start = SocketClock::now();
  auto limit = start + CallLimit;
  // Connecting and sending share this first idle period; it is renewed only when bytes of the
  // answer arrive.
  auto deadline = start + IdleTimeout;
  int fd = ConnectLocal(path, deadline, cancelFd);
  if (fd < 0) {
    return false;
  }
  FdCloser closer(fd);
  if (!SendRequest(fd, regs, lent, deadline, cancelFd)) {
    return false;
  }
  AnswerReader answer;
  char buffer[8192];
  for (;;) {
    switch (answer.TakeFrames(regs, console)) {
      case AnswerStep::Replied:
        return true;
      case AnswerStep::Broken:
        return false;
      case AnswerStep::NeedMore:
        break;
    }
    // The earlier bound wins: bytes received at 9 s move the idle deadline to 11 s, but the wait
    // still ends at 10 s.
    ssize_t count = ReceiveSome(fd, buffer, sizeof(buffer), std::min(deadline, limit), cancelFd);
    if (count <= 0) {
      return false;
    }
    answer.Append(buffer, static_cast<size_t>(count));
    deadline = SocketClock::now() + IdleTimeout;
  }
}

VectorTarget GetVector(uint8_t vector) {
  if (vector < FirstProgramVector) {
    return {};
  }
  std::string folder = RuntimeFolder();
  if (folder.empty()) {
    return {};
  }
  // The link keeps this handler reachable even after the vector is set to another one.
  std::string keep = PrivatePath(folder, "old", vector);
  // Linking fails when the vector has no name in the folder, which makes it the null vector.
  if (link(VectorPath(folder, vector).c_str(), keep.c_str()) != 0) {
    return {};
  }
  // From here the Impl owns the link, so the early return below also removes it.
  auto impl = std::make_unique<VectorTarget::Impl>(keep);
  // This connection only tests whether something listens; no request is sent on it. It goes
  // through the private link, so it tests the very handler being saved even if the vector is set
  // anew meanwhile.
  int fd = ConnectLocal(keep, SocketClock::now() + IdleTimeout);
  if (fd < 0 && errno != ETIMEDOUT) {
    return {};  // nobody answers: a dead handler is the null vector
  }
  // A handler whose queue stays full is there, only busy: the vector is not null.
  if (fd >= 0) {
    close(fd);
  }
  return VectorTarget(std::move(impl));
}
