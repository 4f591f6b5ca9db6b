// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Software interrupts 60h..FFh between processes of one user. Each vector is a local socket in
// the user's vector folder; see platform/runtime_folder.h for where that folder is.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/registers.h"

// The ten bytes at a handler's entry, which a presence test compares.
using HandlerEntry = std::array<uint8_t, 10>;

// Memory the caller lends to the handler for one call: Bytes appear at Address in the handler's
// view of the caller's memory. Bytes not lent read as 0.
struct LentMemory {
  FarPointer Address;
  std::span<const uint8_t> Bytes;
};

// Where console text written by a handler during a call ends up on the caller's side. The default
// writes to the caller's standard output.
using ConsoleSink = std::function<void(std::string_view text)>;

class VectorTarget;

// What a handler sees of one call besides the registers.
class InterruptCall {
 public:
  // Far memory of the caller: lent bytes, 0 for every byte not lent.
  virtual uint8_t ReadFar(FarPointer address) const = 0;
  void ReadFar(FarPointer address, uint8_t* to, int count) const;

  // Text written on the caller's console (the caller's ConsoleSink), in order, before the call
  // returns.
  virtual void WriteConsole(std::string_view text) = 0;

  // Hands the call on to a previous handler as if this one were not installed: it receives regs,
  // the caller's flags and the caller's lent memory, its console text reaches the caller, and
  // what it returns goes back to the caller. With a null target, or one that fails, the caller
  // gets regs as they are now. The previous handler is called after this handler returns, off
  // its thread, so that a slow one never holds up this handler's own calls; whatever the handler
  // does to regs after handing on is not seen. The target must outlive the installed handler.
  virtual void HandOn(const VectorTarget& previous, Registers& regs) = 0;

 protected:
  ~InterruptCall() = default;
};

// A handler runs on a thread of the installing process, one call at a time. It changes regs into
// the registers (and flags) returned to the caller.
using SoftIntHandler = std::function<void(Registers& regs, InterruptCall& call)>;

// What a vector points at: a handler somewhere, or nothing (the null vector). A target taken
// with GetVector keeps reaching the same handler after the vector is set to another one, so it
// serves as the saved previous vector.
class VectorTarget {
 public:
  VectorTarget();
  ~VectorTarget();
  VectorTarget(VectorTarget&&) noexcept;
  VectorTarget& operator=(VectorTarget&&) noexcept;

  bool IsNull() const;

  // The ten bytes at the handler's entry; false (and nothing read) for a null vector or a handler
  // that does not answer. Issues no interrupt.
  bool ReadEntry(HandlerEntry& bytes) const;

  // INT n on this target: regs go to the handler and come back changed, the lent memory is
  // readable by it, its console text goes to console. The wait is bounded (2 s without a word
  // from the handler, 10 s in all): when the handler is null, hangs or dies, regs stay as they
  // were and the result is false. At most 16 blocks and 1 MiB may be lent.
  bool Call(Registers& regs, std::span<const LentMemory> lent = {},
            const ConsoleSink& console = {}) const;

  struct Impl;

 private:
  explicit VectorTarget(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend VectorTarget GetVector(uint8_t vector);
  friend const std::string* TargetPath(const VectorTarget& target);
};

// DOS function 35h: the handler vector n (60h..FFh) points at now, or the null vector. A handler
// that is there but too busy to take the connection is not null; ReadEntry then fails.
VectorTarget GetVector(uint8_t vector);

// A handler installed on a vector with SetVector. It answers calls until it is destroyed or
// Remove is called.
class InstalledHandler {
 public:
  ~InstalledHandler();
  // Takes the handler off its vector. Where restore is not null the vector points at it again
  // (the previous handler comes back); otherwise the vector becomes null. A handler installed
  // later over this one keeps the vector. Idempotent. Not to be called from inside the handler
  // (it waits for the handler's thread to end); the destructor does the same with a null restore.
  void Remove(const VectorTarget& restore);

  struct Impl;
  explicit InstalledHandler(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// DOS function 25h: points vector n (60h..FFh) at a new handler whose entry holds entryBytes,
// replacing what was there atomically. Null on failure (the reason is written to standard error
// as one line).
std::unique_ptr<InstalledHandler> SetVector(uint8_t vector, const HandlerEntry& entryBytes,
                                            SoftIntHandler handler);
