// SPDX-License-Identifier: GPL-3.0-or-later
// The handler's side of a vector: the socket that serves calls, its connections, and setting and
// removing a vector.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/call_frames.h"
#include "platform/dos/pass_on.h"
#include "platform/dos/served_call.h"
#include "platform/dos/soft_int.h"
#include "platform/dos/vector_call.h"
#include "platform/dos/vector_folder.h"
#include "platform/local_socket.h"
#include "platform/notice.h"
#include "platform/runtime_files.h"
#include "platform/runtime_folder.h"
#include "platform/wake_event.h"

namespace {

// Connections that have not finished their request yet. A new one beyond this many makes the
// oldest go, so that idle callers can never shut out a presence test or a command.
constexpr size_t MaxOpenConnections = 64;
// How long the socket is left alone when accepting fails for want of descriptors or memory.
constexpr auto AcceptBackOff = std::chrono::milliseconds(100);

struct Connection {
  int Fd;
  std::string In;
  SocketClock::time_point Deadline;
  bool EntrySent = false;
};

}  // namespace

struct InstalledHandler::Impl {
  uint8_t Vector = 0;
  std::string Folder;
  std::string Path;
  dev_t Device = 0;
  ino_t Inode = 0;
  HandlerEntry Entry{};
  SoftIntHandler Handler;
  int ListenFd = -1;
  SocketClock::time_point AcceptPausedUntil{};
  PassOnService PassOn;
  WakeEvent Wake;
  WakeableThread Server{Wake};
  std::mutex RemoveLock;
  bool Removed = false;
  std::vector<Connection> Open;  // oldest first

  ~Impl() {
    Server.Stop();
    PassOn.Stop();
    for (Connection& connection : Open) {
      close(connection.Fd);
    }
    if (ListenFd >= 0) {
      close(ListenFd);
    }
  }

  // True while the vector's name still leads to this handler's socket.
  bool StillOurs() const {
    struct stat info {};
    return stat(Path.c_str(), &info) == 0 && info.st_dev == Device && info.st_ino == Inode;
  }

  void Run();
  // The connections that come before the deadline of the oldest one, or a minute.
  SocketClock::time_point NextDeadline() const;
  void ServeConnections(const std::vector<pollfd>& watched, SocketClock::time_point now);
  void Accept();
  // Makes room for one more descriptor; false when there was nothing to drop.
  bool DropOldest();
  // False when the connection is done with and must be closed.
  bool Receive(Connection& connection);
  void Serve(Connection& connection, std::string_view payload);
  // Every connection gets the entry bytes first, even one closed for a bad request.
  void Close(Connection& connection);
};

SocketClock::time_point InstalledHandler::Impl::NextDeadline() const {
  auto next = SocketClock::now() + std::chrono::seconds(60);
  for (const Connection& connection : Open) {
    next = std::min(next, connection.Deadline);
  }
  if (AcceptPausedUntil > SocketClock::now()) {
    next = std::min(next, AcceptPausedUntil);
  }
  return next;
}

void InstalledHandler::Impl::Run() {
  std::vector<pollfd> watched;
  while (!Server.Stopping()) {
    auto now = SocketClock::now();
    watched.clear();
    watched.push_back({Wake.Fd(), POLLIN, 0});
    watched.push_back({AcceptPausedUntil > now ? -1 : ListenFd, POLLIN, 0});
    for (const Connection& connection : Open) {
      watched.push_back({connection.Fd, POLLIN, 0});
    }
    int ready = poll(watched.data(), watched.size(), MillisecondsUntil(NextDeadline()));
    if (ready < 0 && errno != EINTR) {
      return;
    }
    if (watched[0].revents != 0) {
      Wake.Drain();
      continue;  // only a stop wakes the server
    }
    ServeConnections(watched, SocketClock::now());
    if (watched[1].revents != 0) {
      Accept();
    }
  }
}

void InstalledHandler::Impl::ServeConnections(const std::vector<pollfd>& watched,
                                              SocketClock::time_point now) {
  // In the order they came; each one whose request is done, or whose deadline passed, goes.
  std::vector<Connection> keep;
  for (size_t i = 0; i < Open.size(); ++i) {
    Connection& connection = Open[i];
    bool alive = connection.Deadline > now;
    if (alive && watched[i + 2].revents != 0) {
      alive = Receive(connection);
    }
    if (alive) {
      keep.push_back(std::move(connection));
    } else {
      Close(connection);
    }
  }
  Open.swap(keep);
}

bool InstalledHandler::Impl::DropOldest() {
  if (Open.empty()) {
    return false;
  }
  Close(Open.front());
  Open.erase(Open.begin());
  return true;
}

void InstalledHandler::Impl::Accept() {
  for (;;) {
    int fd = accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) {
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return;
      }
      // Out of descriptors or memory: an idle connection makes room, else the socket rests a
      // while instead of being polled in a busy loop.
      if (!DropOldest()) {
        AcceptPausedUntil = SocketClock::now() + AcceptBackOff;
        return;
      }
      continue;
    }
    // Only this user's programs may reach the handler: no one else keys this transmitter.
    if (!PeerIsSameUser(fd)) {
      close(fd);
      continue;
    }
    if (Open.size() >= MaxOpenConnections) {
      DropOldest();
    }
    // A caller usually has its request written before it is accepted: serve it right away.
    Connection connection{fd, {}, SocketClock::now() + IdleTimeout};
    if (Receive(connection)) {
      Open.push_back(std::move(connection));
    } else {
      Close(connection);
    }
  }
}

bool InstalledHandler::Impl::Receive(Connection& connection) {
  char buffer[16384];
  ssize_t count = recv(connection.Fd, buffer, sizeof(buffer), 0);
  if (count < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return false;
    }
    // Nothing asked yet: a presence test waits for the entry bytes. The socket buffer is empty,
    // so they go out at once or the peer is gone.
    if (!connection.EntrySent) {
      connection.EntrySent = send(connection.Fd, Entry.data(), Entry.size(), MSG_NOSIGNAL) ==
                             static_cast<ssize_t>(Entry.size());
      return connection.EntrySent;
    }
    return true;
  }
  if (count == 0) {
    return false;  // a presence test, or a caller that gave up
  }
  connection.In.append(buffer, static_cast<size_t>(count));
  if (connection.In.size() < FrameHeaderBytes) {
    return true;
  }
  uint32_t length;
  if (!ReadFrameHeader(connection.In, FrameType::Request, length)) {
    return false;
  }
  size_t whole = FrameHeaderBytes + length;
  if (connection.In.size() < whole) {
    return true;
  }
  if (connection.In.size() > whole) {
    return false;  // one request per connection
  }
  Serve(connection, std::string_view(connection.In).substr(FrameHeaderBytes));
  return false;
}

void InstalledHandler::Impl::Close(Connection& connection) {
  if (connection.Fd < 0) {
    return;  // handed on: the pass-on service answers and closes it
  }
  if (!connection.EntrySent) {
    send(connection.Fd, Entry.data(), Entry.size(), MSG_NOSIGNAL);
  }
  close(connection.Fd);
}

void InstalledHandler::Impl::Serve(Connection& connection, std::string_view payload) {
  Registers regs;
  std::vector<LentBlock> lent;
  if (!DecodeRequest(payload, regs, lent)) {
    return;
  }
  std::string entry;
  if (!connection.EntrySent) {
    entry.assign(Entry.begin(), Entry.end());
    connection.EntrySent = true;
  }
  ServedCall call(connection.Fd, lent, std::move(entry));
  try {
    Handler(regs, call);
  } catch (...) {
    return;  // the caller sees no reply and keeps its registers
  }
  if (!call.Handed()) {
    call.Reply(regs);
    return;
  }
  // The previous handler answers from here on, off this thread.
  PassOnJob job{connection.Fd, call.Handed()->PreviousPath, call.Handed()->Regs, std::move(lent),
                call.TakeUnsent()};
  connection.Fd = -1;
  if (job.PreviousPath.empty() || !PassOn.Add(job)) {
    AnswerUnchanged(job);
  }
}

InstalledHandler::InstalledHandler(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InstalledHandler::~InstalledHandler() {
  Remove(VectorTarget());
}

void InstalledHandler::Remove(const VectorTarget& restore) {
  std::lock_guard<std::mutex> guard(impl_->RemoveLock);
  if (impl_->Removed) {
    return;
  }
  impl_->Removed = true;
  DisownRuntimeFile(impl_->Path);
  // A handler installed over this one keeps its vector; only our own name is taken back.
  if (impl_->StillOurs()) {
    bool restored = false;
    if (!restore.IsNull()) {
      std::string back = PrivatePath(impl_->Folder, "back", impl_->Vector);
      restored = link(TargetPath(restore)->c_str(), back.c_str()) == 0 &&
                 rename(back.c_str(), impl_->Path.c_str()) == 0;
      if (!restored) {
        unlink(back.c_str());
      }
    }
    if (!restored) {
      unlink(impl_->Path.c_str());
    }
  }
  impl_->Server.Stop();
  impl_->PassOn.Stop();
  for (Connection& connection : impl_->Open) {
    close(connection.Fd);
  }
  impl_->Open.clear();
}

std::unique_ptr<InstalledHandler> SetVector(uint8_t vector, const HandlerEntry& entryBytes,
                                            SoftIntHandler handler) {
  if (vector < FirstProgramVector) {
    Notice("vector %02Xh is not a software interrupt of programs", vector);
    return nullptr;
  }
  std::string folder = RuntimeFolder();
  if (folder.empty()) {
    return nullptr;
  }
  RemoveStaleNames(folder);
  auto impl = std::make_unique<InstalledHandler::Impl>();
  impl->Vector = vector;
  impl->Folder = folder;
  impl->Path = VectorPath(folder, vector);
  impl->Entry = entryBytes;
  impl->Handler = std::move(handler);

  std::string fresh = PrivatePath(folder, "new", vector);
  sockaddr_un address;
  sockaddr_un named;
  if (!LocalAddress(impl->Path, &named) || !LocalAddress(fresh, &address)) {
    Notice("the vector folder %s has too long a name for a socket", folder.c_str());
    return nullptr;
  }
  impl->ListenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (impl->ListenFd < 0 || !impl->Wake.Valid()) {
    Notice("cannot create a socket for vector %02Xh: %s", vector, std::strerror(errno));
    return nullptr;
  }
  struct stat info {};
  if (bind(impl->ListenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(impl->ListenFd, SOMAXCONN) != 0 || stat(fresh.c_str(), &info) != 0 ||
      rename(fresh.c_str(), impl->Path.c_str()) != 0) {
    Notice("cannot set vector %02Xh in %s: %s", vector, folder.c_str(), std::strerror(errno));
    unlink(fresh.c_str());
    return nullptr;
  }
  impl->Device = info.st_dev;
  impl->Inode = info.st_ino;
  OwnRuntimeFile(impl->Path);
  InstalledHandler::Impl* server = impl.get();
  impl->Server.Start([server] { server->Run(); });
  return std::make_unique<InstalledHandler>(std::move(impl));
}
