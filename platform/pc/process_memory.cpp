// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/process_memory.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstddef>

#include "platform/pc/machine.h"

namespace {

// Stack of every thread the program starts. The deepest are the tick and the threads that
// serve sockets, devices and the sound card, each a few kilobytes with 16 KiB buffers at most.
constexpr size_t ThreadStackBytes = 256 * 1024;

}  // namespace

bool LockProcessMemory() {
  return mlockall(MCL_CURRENT) == 0;
}

void PrepareMemoryLocking() {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) == 0) {
    // std::thread creates its threads with the default attributes.
    pthread_attr_setstacksize(&attributes, ThreadStackBytes);
    pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
  }
  // The tick never allocates, and the other threads seldom do: one arena is enough.
  mallopt(M_ARENA_MAX, 1);
}
