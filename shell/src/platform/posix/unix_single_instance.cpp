#include "platform/posix/unix_single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "platform/start_message.h"

namespace platform {
namespace {

// A message is framed as its kind and its length (both 32-bit, host order) and then its bytes.
constexpr std::uint32_t kMaxMessage = 1 << 20;

Status Errno(const std::string& what) { return Status::Error(what + ": " + std::strerror(errno)); }

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or `deadline` passes; false on time-out or error.
bool WaitUntil(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{.fd = fd, .events = events, .revents = 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// On a non-blocking socket; a stall past `deadline` sets `stalled`.
bool WriteAll(int fd, const char* data, std::size_t size, Clock::time_point deadline,
              bool& stalled) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitUntil(fd, POLLOUT, deadline)) {
        stalled = true;
        return false;
      }
      continue;
    }
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool PeerIsSameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == ::getuid();
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

enum class HandOver {
  kDelivered,    // the first copy read the message
  kUnreachable,  // nobody of this user listens (yet): worth another try
  kNoAnswer,     // the first copy is there but did not take the message within the limit
};

// Connects to the first copy, checks that it runs as this user, sends the message and waits for
// the first copy to hang up (so it has read it). Connecting, writing and waiting together end at
// `limit`: a first copy that hangs must not hold up this one for ever.
HandOver Send(const std::string& path, const StartMessage& message,
              std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  sockaddr_un address{};
  if (!FillAddress(path, address)) return HandOver::kUnreachable;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return HandOver::kUnreachable;
  HandOver result = HandOver::kUnreachable;
  bool connected = false;
  for (;;) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      connected = true;
      break;
    }
    if (errno == EINTR) continue;
    // A Unix-domain socket whose queue is full answers EAGAIN instead of connecting later.
    if (errno != EAGAIN) break;
    if (Clock::now() >= deadline) {
      result = HandOver::kNoAnswer;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (connected && PeerIsSameUser(fd)) {
    const std::string bytes = EncodeStartMessage(message);
    const std::uint32_t header[2] = {kStartMessageKind, static_cast<std::uint32_t>(bytes.size())};
    bool stalled = false;
    if (WriteAll(fd, reinterpret_cast<const char*>(header), sizeof header, deadline, stalled) &&
        WriteAll(fd, bytes.data(), bytes.size(), deadline, stalled)) {
      ::shutdown(fd, SHUT_WR);
      result = HandOver::kDelivered;
      for (;;) {
        char ignored;
        const ssize_t n = ::recv(fd, &ignored, 1, 0);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          if (WaitUntil(fd, POLLIN, deadline)) continue;
          result = HandOver::kNoAnswer;
        }
        break;
      }
    } else if (stalled) {
      result = HandOver::kNoAnswer;
    }
  }
  ::close(fd);
  return result;
}

// $XDG_CACHE_HOME, else ~/.cache (the home from $HOME, else the user database); empty if unknown.
std::string UserCacheFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') return cache;
  std::string home;
  if (const char* value = std::getenv("HOME"); value && *value == '/') {
    home = value;
  } else {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir == '/') {
      home = found->pw_dir;
    }
  }
  return home.empty() ? home : home + "/.cache";
}

// Without a runtime folder the lock and the socket go in a folder of this user's own inside the
// user's cache folder: in the shared temporary folder another user could take their names first
// and stop every start. The folder is made private (0700); one that is there already is used only
// when it is a real folder of this user's that nobody else may enter.
std::variant<std::string, Status> PrivateFolder(const std::string& app_id) {
  const std::string cache = UserCacheFolder();
  if (cache.empty()) return Status::Error("no runtime folder and no home folder for this user");
  // The cache folder and any missing folders above it, as private as the toolkit makes them.
  for (std::size_t slash = cache.find('/', 1);; slash = cache.find('/', slash + 1)) {
    const std::string part = cache.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return Errno("cannot make the folder " + part);
    }
    if (slash == std::string::npos) break;
  }
  const std::string folder = cache + "/" + app_id + "-runtime";
  const bool made = ::mkdir(folder.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) return Errno("cannot make the folder " + folder);
  // Opened without following a link, and checked through that handle, not by name again.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Errno("the single-instance folder " + folder + " is not a folder");
  if (made) ::fchmod(fd, 0700);  // whatever the umask took away from the owner
  struct stat info {};
  const bool ours =
      ::fstat(fd, &info) == 0 && info.st_uid == ::getuid() && (info.st_mode & 0077) == 0;
  ::close(fd);
  if (!ours) {
    return Status::Error("the single-instance folder " + folder +
                         " does not belong to this user alone");
  }
  return folder;
}

}  // namespace

UnixSingleInstance::UnixSingleInstance(FdWatch watch, std::string folder,
                                       std::chrono::milliseconds hand_over_limit)
    : watch_(std::move(watch)), folder_(std::move(folder)), hand_over_limit_(hand_over_limit) {}

UnixSingleInstance::~UnixSingleInstance() {
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::variant<SingleInstance::Claim, Status> UnixSingleInstance::claim(const std::string& app_id,
                                                                      const StartMessage& message,
                                                                      SecondStartHandler handler) {
  std::string base;
  if (!folder_.empty()) {
    base = folder_ + "/" + app_id;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    base = std::string(runtime) + "/" + app_id;
  } else {
    auto folder = PrivateFolder(app_id);
    if (auto* error = std::get_if<Status>(&folder)) return *error;
    base = std::get<std::string>(folder) + "/" + app_id;
  }
  const std::string lock_path = base + ".lock";
  socket_path_ = base + ".sock";

  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return Errno("cannot open the lock file " + lock_path);

  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return Errno("cannot lock " + lock_path);
    ::close(lock_fd_);
    lock_fd_ = -1;
    // The first copy binds its socket right after taking the lock; give it a moment.
    for (int attempt = 0; attempt < 40; ++attempt) {
      switch (Send(socket_path_, message, hand_over_limit_)) {
        case HandOver::kDelivered:
          return Claim::kSecond;
        case HandOver::kNoAnswer:
          // As on Windows after its time-out: the running copy owns the program; this one ends.
          return Claim::kSecond;
        case HandOver::kUnreachable:
          break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The first copy cannot be reached: go on as a first copy without a socket of its own.
    return Claim::kFirst;
  }

  // This is the first copy. A socket left by a copy that died is stale: replace it.
  ::unlink(socket_path_.c_str());
  sockaddr_un address{};
  if (!FillAddress(socket_path_, address)) {
    return Status::Error("the socket path is too long: " + socket_path_);
  }
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) return Errno("cannot make a socket");
  const mode_t old_mask = ::umask(0077);
  const int bound = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::umask(old_mask);
  if (bound != 0 || ::listen(listen_fd_, 8) != 0) {
    const Status error = Errno("cannot listen on " + socket_path_);
    ::close(listen_fd_);
    listen_fd_ = -1;
    return error;
  }
  handler_ = std::move(handler);
  if (watch_) watch_(listen_fd_, [this] { on_readable(); });
  return Claim::kFirst;
}

std::optional<StartMessage> UnixSingleInstance::accept_one() {
  if (listen_fd_ < 0) return std::nullopt;
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<StartMessage> message;
  if (PeerIsSameUser(fd)) {
    // A peer that stalls must not hold up the window-event loop for long.
    timeval limit{.tv_sec = 2, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::uint32_t header[2] = {0, 0};
    if (ReadAll(fd, reinterpret_cast<char*>(header), sizeof header) && header[1] <= kMaxMessage) {
      std::string bytes(header[1], '\0');
      if (ReadAll(fd, bytes.data(), bytes.size())) message = DecodeStartMessage(header[0], bytes);
    }
  }
  ::close(fd);
  return message;
}

void UnixSingleInstance::on_readable() {
  if (auto message = accept_one(); message && handler_) handler_(*message);
}

}  // namespace platform
