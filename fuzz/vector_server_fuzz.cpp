// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes a caller sends on a vector: the handler closes that connection or answers it, and
// answers the next well-formed call whatever came before. The handler runs in this process.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/dos/soft_int.h"
#include "platform/local_socket.h"

namespace {

constexpr HandlerEntry Entry = {'F', 'U', 'Z', 'Z', ' ', 'E', 'N', 'T', 'R', 'Y'};

struct Handler {
  Handler() {
    char name[] = "/tmp/torba-fuzz-XXXXXX";
    folder = mkdtemp(name);
    setenv("TORBA_VECTORS", folder.c_str(), 1);
    installed = SetVector(0x60, Entry, [](Registers& regs, InterruptCall&) {
      regs.Ax = static_cast<uint16_t>(~regs.Ax);
    });
    FUZZ_CHECK(installed != nullptr);
  }
  std::string folder;
  std::unique_ptr<InstalledHandler> installed;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Handler handler;
  const auto deadline = SocketClock::now() + std::chrono::seconds(5);
  int fd = ConnectLocal(handler.folder + "/int60", deadline);
  FUZZ_CHECK(fd >= 0);
  SendAll(fd, data, size, deadline);  // may fail once the handler has closed a bad request
  shutdown(fd, SHUT_WR);
  // Whatever it was, the handler sends the entry bytes first and then ends the connection.
  std::string answer;
  char buffer[4096];
  ssize_t count;
  while ((count = ReceiveSome(fd, buffer, sizeof buffer, deadline)) > 0) {
    answer.append(buffer, static_cast<size_t>(count));
  }
  close(fd);
  FUZZ_CHECK(count == 0);
  FUZZ_CHECK(answer.compare(0, Entry.size(), std::string(Entry.begin(), Entry.end())) == 0);

  Registers regs;
  regs.Ax = 0x1234;
  FUZZ_CHECK(GetVector(0x60).Call(regs));
  FUZZ_CHECK(regs.Ax == 0xEDCB);
  return 0;
}
