#include "platform/posix/unix_single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/start_message.h"

namespace platform {
namespace {

// A message is framed as its kind and its length (both 32-bit, host order) and then its bytes.
constexpr std::uint32_t kMaxMessage = 1 << 20;

Status Errno(const std::string& what) { return Status::Error(what + ": " + std::strerror(errno)); }

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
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

// Connects to the first copy, checks that it runs as this user, and sends the message.
bool Send(const std::string& path, const StartMessage& message) {
  sockaddr_un address{};
  if (!FillAddress(path, address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      PeerIsSameUser(fd)) {
    const std::string bytes = EncodeStartMessage(message);
    const std::uint32_t header[2] = {kStartMessageKind, static_cast<std::uint32_t>(bytes.size())};
    sent = WriteAll(fd, reinterpret_cast<const char*>(header), sizeof header) &&
           WriteAll(fd, bytes.data(), bytes.size());
    if (sent) {
      // Wait for the first copy to close the connection, so the message has been read.
      ::shutdown(fd, SHUT_WR);
      char ignored;
      while (::recv(fd, &ignored, 1, 0) > 0) {
      }
    }
  }
  ::close(fd);
  return sent;
}

}  // namespace

UnixSingleInstance::UnixSingleInstance(FdWatch watch, std::string folder)
    : watch_(std::move(watch)), folder_(std::move(folder)) {}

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
    base = "/tmp/" + app_id + "-" + std::to_string(::getuid());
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
      if (Send(socket_path_, message)) return Claim::kSecond;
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
