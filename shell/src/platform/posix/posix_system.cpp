#include "platform/posix/posix_system.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace platform {
namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void release() { fd_ = -1; }

 private:
  int fd_;
};

// Between fork and exec only async-signal-safe calls: everything the child needs is made before.
[[noreturn]] void BecomeChild(const char* program, char* const* argv, int null_fd, int report_fd,
                              int handed, pid_t parent) {
  ::setpgid(0, 0);
  // The service is ours: it ends with this program, also when this program is killed outright
  // and has no chance to stop it.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);
  ::dup2(null_fd, STDIN_FILENO);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  // Signals the service relies on to stop cleanly come as a fresh program would get them.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD}) {
    ::sigaction(signal, &standard, nullptr);
  }
  int first_closed = System::kHandedDescriptor;
  if (handed >= 0) {
    // The handed socket takes its place; the report pipe moves out of the way first.
    if (report_fd == System::kHandedDescriptor) {
      report_fd = ::fcntl(report_fd, F_DUPFD_CLOEXEC, System::kHandedDescriptor + 1);
    }
    if (handed == System::kHandedDescriptor) {
      ::fcntl(handed, F_SETFD, 0);
    } else {
      ::dup2(handed, System::kHandedDescriptor);  // without close-on-exec
    }
    first_closed = System::kHandedDescriptor + 1;
  }
  // No other descriptor of ours (the single-instance lock among them) may live on in the service.
  if (::close_range(static_cast<unsigned>(first_closed), ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = first_closed; fd < 1024; ++fd) {
      if (fd != report_fd) ::close(fd);
    }
  }
  ::execv(program, argv);
  const int error = errno;
  [[maybe_unused]] auto written = ::write(report_fd, &error, sizeof error);
  ::_exit(127);
}

// A numeric IPv4 or IPv6 address with a port, as the socket calls take it.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_INET;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

std::optional<SocketAddress> socket_address(const std::string& address, std::uint16_t port) {
  SocketAddress a;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    a.length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    a.family = AF_INET6;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    a.length = sizeof *v6;
  } else {
    return std::nullopt;
  }
  return a;
}

}  // namespace

PosixSystem::~PosixSystem() {
  std::set<pid_t> children;
  {
    std::lock_guard lock(mutex_);
    children = children_;
  }
  for (pid_t pid : children) stop(pid, std::chrono::milliseconds(1000));
}

std::string PosixSystem::own_path() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  return path;
}

std::optional<std::string> PosixSystem::environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool PosixSystem::is_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool PosixSystem::is_program(const std::string& path) {
  return is_file(path) && ::access(path.c_str(), X_OK) == 0;
}

bool PosixSystem::accepts(const std::string& address, std::uint16_t port) {
  const auto to = socket_address(address, port);
  if (!to) return false;
  Fd fd(::socket(to->family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  if (::connect(fd.get(), to->get(), to->length) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd waiting{.fd = fd.get(), .events = POLLOUT, .revents = 0};
  if (::poll(&waiting, 1, static_cast<int>(kProbeLimit.count())) != 1) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

std::variant<System::Socket, Status> PosixSystem::listen(const std::string& address,
                                                         std::uint16_t port) {
  const auto at = socket_address(address, port);
  if (!at) return Status::Error("cannot listen on " + address + ": not an address");
  const std::string where = address + " port " + std::to_string(port);
  Fd fd(::socket(at->family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return Status::Error("cannot listen on " + where + ": " + strerror(errno));
  // As the service would bind it itself: a restart may bind while old connections linger in
  // TIME_WAIT, and no second program may share the port.
  int yes = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (at->family == AF_INET6) ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  if (::bind(fd.get(), at->get(), at->length) != 0 || ::listen(fd.get(), kListenQueue) != 0) {
    return Status::Error("cannot listen on " + where + ": " + strerror(errno));
  }
  const Socket socket = fd.get();
  fd.release();
  return socket;
}

std::variant<System::Child, Status> PosixSystem::start(const std::string& program,
                                                       const std::vector<std::string>& arguments,
                                                       std::optional<Socket> handed) {
  // Ours to close whatever happens; the child has its own copy.
  Fd handed_fd(handed.value_or(-1));
  // The argument vector as exec wants it, program first; no shell ever reads it.
  std::vector<std::string> words;
  words.reserve(arguments.size() + 1);
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  Fd null_fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null_fd.get() < 0)
    return Status::Error("cannot open /dev/null: " + std::string(strerror(errno)));
  // The child reports a failed exec through this pipe; a successful exec closes it unwritten.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    return Status::Error("cannot make a pipe: " + std::string(strerror(errno)));
  }
  Fd read_end(report[0]);
  Fd write_end(report[1]);

  std::lock_guard lock(mutex_);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return Status::Error("cannot start " + program + ": " + strerror(errno));
  if (pid == 0) {
    BecomeChild(program.c_str(), argv.data(), null_fd.get(), write_end.get(), handed_fd.get(),
                parent);
  }
  handed_fd.reset();
  // Also here, so that the group exists before stop() could signal it.
  ::setpgid(pid, pid);
  write_end.reset();
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(read_end.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof error)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return Status::Error("cannot start " + program + ": " + strerror(error));
  }
  children_.insert(pid);
  return static_cast<Child>(pid);
}

bool PosixSystem::poll(pid_t pid) {
  if (children_.count(pid) == 0) return false;
  const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
  if (reaped == 0) return true;
  if (reaped < 0 && errno == EINTR) return true;
  children_.erase(pid);
  return false;
}

bool PosixSystem::running(Child child) {
  std::lock_guard lock(mutex_);
  return poll(static_cast<pid_t>(child));
}

void PosixSystem::stop(Child child, std::chrono::milliseconds grace) {
  const auto pid = static_cast<pid_t>(child);
  std::lock_guard lock(mutex_);
  if (!poll(pid)) return;
  ::kill(-pid, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!poll(pid)) return;
  }
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  children_.erase(pid);
}

void PosixSystem::pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

}  // namespace platform
