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
    to[i] = ReadFar({address.Segment, static_cast<uint16_t>(address.Offset + i)});
  }
}

VectorTarget::VectorTarget() = default;
VectorTarget::~VectorTarget() = default;
VectorTarget::VectorTarget(VectorTarget&&) noexcept = default;
VectorTarget& VectorTarget::operator=(VectorTarget&&) noexcept = default;
VectorTarget::VectorTarget(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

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
  auto deadline = SocketClock::now() + IdleTimeout;
  int fd = ConnectLocal(impl_->Path, deadline);
  if (fd < 0) {
    return false;
  }
  FdCloser closer(fd);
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
  return impl_ && CallHandlerAt(impl_->Path, regs, lent, console, -1);
}

bool CallHandlerAt(const std::string& path, Registers& regs, std::span<const LentMemory> lent,
                   const ConsoleSink& console, int cancelFd) {
  if (lent.size() > MaxLentBlocks) {
    return false;
  }
  size_t lentBytes = 0;
  for (const LentMemory& block : lent) {
    lentBytes += block.Bytes.size();
  }
  if (lentBytes > MaxLentBytes) {
    return false;
  }
  auto start = SocketClock::now();
  auto limit = start + CallLimit;
  auto deadline = start + IdleTimeout;
  int fd = ConnectLocal(path, deadline, cancelFd);
  if (fd < 0) {
    return false;
  }
  FdCloser closer(fd);
  std::string request;
  AppendFrame(request, FrameType::Request, EncodeRequest(regs, lent));
  if (!SendAll(fd, request.data(), request.size(), deadline, cancelFd)) {
    return false;
  }

  // The answer: the ten entry bytes, console frames, then the reply.
  std::string in;
  size_t at = 0;
  bool entrySeen = false;
  char buffer[8192];
  for (;;) {
    if (!entrySeen && in.size() - at >= EntryBytes) {
      at += EntryBytes;
      entrySeen = true;
    }
    while (entrySeen && in.size() - at >= FrameHeaderBytes) {
      FrameType type;
      uint32_t length;
      if (!ReadAnswerHeader(std::string_view(in).substr(at, FrameHeaderBytes), type, length)) {
        return false;
      }
      if (in.size() - at - FrameHeaderBytes < length) {
        break;
      }
      std::string_view payload = std::string_view(in).substr(at + FrameHeaderBytes, length);
      at += FrameHeaderBytes + length;
      if (type == FrameType::Reply) {
        Registers result;
        if (!DecodeRegisters(payload, result)) {
          return false;
        }
        regs = result;
        return true;
      }
      if (console) {
        console(payload);
      } else {
        ConsoleWrite(payload);
      }
    }
    if (at > 0 && at == in.size()) {
      in.clear();
      at = 0;
    }
    ssize_t count = ReceiveSome(fd, buffer, sizeof(buffer), std::min(deadline, limit), cancelFd);
    if (count <= 0) {
      return false;
    }
    in.append(buffer, static_cast<size_t>(count));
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
  if (link(VectorPath(folder, vector).c_str(), keep.c_str()) != 0) {
    return {};
  }
  auto impl = std::make_unique<VectorTarget::Impl>(keep);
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
