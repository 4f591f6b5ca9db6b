// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the caller's and the handler's side of a vector share: the bounds of a call, the saved
// target's private name, and the call itself by that name.

#include <unistd.h>

#include <chrono>
#include <span>
#include <string>

#include "platform/dos/soft_int.h"

// A handler that sends nothing for this long is taken as hung; no call takes longer than the
// overall bound, however much console text a handler streams.
constexpr auto IdleTimeout = std::chrono::seconds(2);
constexpr auto CallLimit = std::chrono::seconds(10);

struct VectorTarget::Impl {
  std::string Path;  // the private hard link to the handler's socket
  explicit Impl(std::string path) : Path(std::move(path)) {}
  ~Impl() { unlink(Path.c_str()); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
};

// The private name a target reaches its handler by; null for the null vector.
const std::string* TargetPath(const VectorTarget& target);

// VectorTarget::Call on the handler whose socket is at path; it gives up at once when cancelFd
// becomes readable.
bool CallHandlerAt(const std::string& path, Registers& regs, std::span<const LentMemory> lent,
                   const ConsoleSink& console, int cancelFd);
