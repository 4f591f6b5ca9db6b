#include "platform/dos/soft_int.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/call_frames.h"
#include "platform/dos/console.h"
#include "platform/local_socket.h"
#include "platform/runtime_folder.h"
#include "platform/wake_event.h"

namespace {

// A handler that sends nothing for this long is taken as hung; no call takes longer than the
// overall bound, however much console text a handler streams.
constexpr auto IdleTimeout = std::chrono::seconds(2);
constexpr auto CallLimit = std::chrono::seconds(10);
constexpr size_t MaxOpenConnections = 64;
constexpr uint8_t FirstProgramVector = 0x60;

std::atomic<unsigned> privateNameCounter{0};

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() { close(fd_); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

std::string VectorPath(const std::string& folder, uint8_t vector) {
  char name[8];
  std::snprintf(name, sizeof(name), "int%02X", vector);
  return folder + "/" + name;
}

// A name in the vector folder that only this process uses: a socket being bound, or a hard link
// that keeps a handler reachable after its vector has been set to another one.
std::string PrivatePath(const std::string& folder, const char* kind, uint8_t vector) {
  char name[64];
  std::snprintf(name, sizeof(name), ".%s-%02X-%ld-%u", kind, vector, static_cast<long>(getpid()),
                privateNameCounter.fetch_add(1));
  return folder + "/" + name;
}

// Private names of processes that ended without removing them (killed, or ended by _exit).
void RemoveStaleNames(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    return;
  }
  while (dirent* entry = readdir(dir)) {
    long pid = 0;
    unsigned number = 0;
    char kind[8];
    if (std::sscanf(entry->d_name, ".%7[a-z]-%*2[0-9A-F]-%ld-%u", kind, &pid, &number) == 3 &&
        pid > 0 && pid != getpid() && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      unlinkat(dirfd(dir), entry->d_name, 0);
    }
  }
  closedir(dir);
}

uint32_t LinearAddress(FarPointer address) {
  return (static_cast<uint32_t>(address.Segment) << 4) + address.Offset;
}

}  // namespace

void InterruptCall::ReadFar(FarPointer address, uint8_t* to, int count) const {
  // The offset wraps inside the segment, as a string move on the 8086 does.
  for (int i = 0; i < count; ++i) {
    to[i] = ReadFar({address.Segment, static_cast<uint16_t>(address.Offset + i)});
  }
}

// ---------------------------------------------------------------------------------------------
// The caller's side.

struct VectorTarget::Impl {
  std::string Path;  // the private hard link to the handler's socket
  explicit Impl(std::string path) : Path(std::move(path)) {}
  ~Impl() { unlink(Path.c_str()); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
};

VectorTarget::VectorTarget() = default;
VectorTarget::~VectorTarget() = default;
VectorTarget::VectorTarget(VectorTarget&&) noexcept = default;
VectorTarget& VectorTarget::operator=(VectorTarget&&) noexcept = default;
VectorTarget::VectorTarget(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

bool VectorTarget::IsNull() const {
  return !impl_;
}

bool VectorTarget::ReadEntry(std::array<uint8_t, 10>& bytes) const {
  if (!impl_) {
    return false;
  }
  auto deadline = SocketClock::now() + IdleTimeout;
  int fd = ConnectLocal(impl_->Path, deadline);
  if (fd < 0) {
    return false;
  }
  FdCloser closer(fd);
  std::array<uint8_t, 10> got{};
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
  if (!impl_ || lent.size() > MaxLentBlocks) {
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
  int fd = ConnectLocal(impl_->Path, deadline);
  if (fd < 0) {
    return false;
  }
  FdCloser closer(fd);
  std::string request;
  AppendFrame(request, FrameType::Request, EncodeRequest(regs, lent));
  if (!SendAll(fd, request.data(), request.size(), deadline)) {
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
    ssize_t count = ReceiveSome(fd, buffer, sizeof(buffer), std::min(deadline, limit));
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
  if (fd < 0) {
    return {};  // nobody answers: a dead handler is the null vector
  }
  close(fd);
  return VectorTarget(std::move(impl));
}

// ---------------------------------------------------------------------------------------------
// The handler's side.

namespace {

// One call as the handler sees it: the lent memory and the way back to the caller's console.
// Output starts with the entry bytes when they have not gone out yet, so a request that was
// there at once is answered in one write.
class ServedCall final : public InterruptCall {
 public:
  ServedCall(int fd, const std::vector<LentBlock>& lent, std::string unsent)
      : fd_(fd), lent_(lent), unsent_(std::move(unsent)) {}

  uint8_t ReadFar(FarPointer address) const override {
    uint32_t linear = LinearAddress(address);
    for (const LentBlock& block : lent_) {
      uint32_t base = LinearAddress(block.Address);
      if (linear >= base && linear - base < block.Bytes.size()) {
        return block.Bytes[linear - base];
      }
    }
    return 0;
  }

  void WriteConsole(std::string_view text) override {
    while (!text.empty() && !broken_) {
      std::string_view chunk = text.substr(0, MaxConsoleChunk);
      text.remove_prefix(chunk.size());
      AppendFrame(unsent_, FrameType::Console, chunk);
      Flush();
    }
  }

  void HandOn(const VectorTarget& previous, Registers& regs) override {
    std::vector<LentMemory> lent;
    for (const LentBlock& block : lent_) {
      lent.push_back({block.Address, block.Bytes});
    }
    Registers result = regs;
    if (previous.Call(result, lent, [this](std::string_view text) { WriteConsole(text); })) {
      regs = result;
    }
  }

  void Reply(const Registers& regs) {
    AppendFrame(unsent_, FrameType::Reply, EncodeRegisters(regs));
    Flush();
  }

  bool Broken() const { return broken_; }

 private:
  void Flush() {
    if (!broken_) {
      broken_ = !SendAll(fd_, unsent_.data(), unsent_.size(), SocketClock::now() + IdleTimeout);
    }
    unsent_.clear();
  }

  int fd_;
  const std::vector<LentBlock>& lent_;
  std::string unsent_;
  bool broken_ = false;
};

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
  std::array<uint8_t, 10> Entry{};
  SoftIntHandler Handler;
  int ListenFd = -1;
  WakeEvent Wake;
  WakeableThread Server{Wake};
  std::mutex RemoveLock;
  bool Removed = false;
  std::vector<Connection> Open;

  ~Impl() {
    Server.Stop();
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
  void Accept();
  // False when the connection is done with and must be closed.
  bool Receive(Connection& connection);
  void Serve(Connection& connection, std::string_view payload);
  // Every connection gets the entry bytes first, even one closed for a bad request.
  void Close(Connection& connection);
};

void InstalledHandler::Impl::Run() {
  std::vector<pollfd> watched;
  for (;;) {
    watched.clear();
    watched.push_back({Wake.Fd(), POLLIN, 0});
    watched.push_back({ListenFd, POLLIN, 0});
    auto next = SocketClock::now() + std::chrono::seconds(60);
    for (const Connection& connection : Open) {
      watched.push_back({connection.Fd, POLLIN, 0});
      next = std::min(next, connection.Deadline);
    }
    int ready = poll(watched.data(), watched.size(), MillisecondsUntil(next));
    if (ready < 0 && errno != EINTR) {
      return;
    }
    if (watched[0].revents != 0 && Server.Stopping()) {
      return;
    }
    auto now = SocketClock::now();
    // Connections first, in the order they came; then new ones.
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
    if (watched[1].revents != 0) {
      Accept();
    }
  }
}

void InstalledHandler::Impl::Accept() {
  for (;;) {
    int fd = accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      return;
    }
    // Only this user's programs may reach the handler: no one else keys this transmitter.
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid() ||
        Open.size() >= MaxOpenConnections) {
      close(fd);
      continue;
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
  call.Reply(regs);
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
  // A handler installed over this one keeps its vector; only our own name is taken back.
  if (impl_->StillOurs()) {
    bool restored = false;
    if (!restore.IsNull()) {
      std::string back = PrivatePath(impl_->Folder, "back", impl_->Vector);
      restored = link(restore.impl_->Path.c_str(), back.c_str()) == 0 &&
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
  for (const Connection& connection : impl_->Open) {
    close(connection.Fd);
  }
  impl_->Open.clear();
}

std::unique_ptr<InstalledHandler> SetVector(uint8_t vector,
                                            const std::array<uint8_t, 10>& entryBytes,
                                            SoftIntHandler handler) {
  if (vector < FirstProgramVector) {
    std::fprintf(stderr, "torba: vector %02Xh is not a software interrupt of programs\n", vector);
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
    std::fprintf(stderr, "torba: the vector folder %s has too long a name for a socket\n",
                 folder.c_str());
    return nullptr;
  }
  impl->ListenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (impl->ListenFd < 0 || !impl->Wake.Valid()) {
    std::fprintf(stderr, "torba: cannot create a socket for vector %02Xh: %s\n", vector,
                 std::strerror(errno));
    return nullptr;
  }
  struct stat info {};
  if (bind(impl->ListenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(impl->ListenFd, SOMAXCONN) != 0 || stat(fresh.c_str(), &info) != 0 ||
      rename(fresh.c_str(), impl->Path.c_str()) != 0) {
    std::fprintf(stderr, "torba: cannot set vector %02Xh in %s: %s\n", vector, folder.c_str(),
                 std::strerror(errno));
    unlink(fresh.c_str());
    return nullptr;
  }
  impl->Device = info.st_dev;
  impl->Inode = info.st_ino;
  InstalledHandler::Impl* server = impl.get();
  impl->Server.Start([server] { server->Run(); });
  return std::make_unique<InstalledHandler>(std::move(impl));
}
