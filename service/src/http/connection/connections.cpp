#include "http/connection/connections.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace tarvel {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Answers up to this size are gathered into one send; a larger body goes out with the
// gathered head in one gathering send.
constexpr std::size_t kGather = 64 << 10;
constexpr std::size_t kReadChunk = 16 << 10;
// A kept-alive connection looks at whether the server is stopping this often.
constexpr milliseconds kStopCheck{200};

int poll_ms(milliseconds wait) {
  return static_cast<int>(std::clamp<milliseconds::rep>(wait.count(), 0, 1 << 30));
}

void ip_and_port(const sockaddr_storage& addr, socklen_t length, std::string& ip, int& port) {
  std::array<char, NI_MAXHOST> host{};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), length, host.data(),
                    static_cast<socklen_t>(host.size()), nullptr, 0, NI_NUMERICHOST) != 0) {
    return;
  }
  ip = host.data();
  if (addr.ss_family == AF_INET) {
    port = ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    port = ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
  }
}

thread_local ClientStream* tl_current = nullptr;

// Marks the stream as the one this thread serves while the object lives.
struct CurrentClient {
  explicit CurrentClient(ClientStream* stream) { tl_current = stream; }
  ~CurrentClient() { tl_current = nullptr; }
  CurrentClient(const CurrentClient&) = delete;
  CurrentClient& operator=(const CurrentClient&) = delete;
};

}  // namespace

ClientStream* current_client() { return tl_current; }

ClientStream::ClientStream(socket_t sock, const ConnectionLimits& limits)
    : sock_(sock), limits_(limits) {}

bool ClientStream::poll_readable(milliseconds wait) const {
  pollfd p{sock_, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&p, 1, poll_ms(wait));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

bool ClientStream::is_readable() const {
  return in_pos_ < in_.size() || poll_readable(limits_.io_timeout);
}

bool ClientStream::is_writable() const {
  pollfd p{sock_, POLLOUT, 0};
  return ::poll(&p, 1, poll_ms(limits_.io_timeout)) > 0 && (p.revents & (POLLERR | POLLHUP)) == 0;
}

ssize_t ClientStream::read(char* ptr, size_t size) {
  if (allowance_ == 0) {
    if (ends_at_allowance_) return 0;
    (reading_head_ ? head_too_large_ : body_too_large_) = true;
    return -1;
  }
  size = std::min(size, allowance_);
  // Whatever the client waits for (an interim answer) must leave before we wait for it.
  if (!out_.empty() && !flush()) return -1;
  if (in_pos_ >= in_.size()) {
    in_.clear();
    in_pos_ = 0;
    const auto left = std::chrono::ceil<milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) {
      timed_out_ = true;
      return -1;
    }
    const bool deadline_first = left <= limits_.io_timeout;
    if (!poll_readable(deadline_first ? left : limits_.io_timeout)) {
      (deadline_first ? timed_out_ : read_failed_) = true;
      return -1;
    }
    in_.resize(kReadChunk);
    ssize_t n = 0;
    do {
      n = ::recv(sock_, in_.data(), in_.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      in_.clear();
      if (n < 0) read_failed_ = true;
      return n;
    }
    in_.resize(static_cast<std::size_t>(n));
  }
  std::size_t count = std::min(size, in_.size() - in_pos_);
  std::memcpy(ptr, in_.data() + in_pos_, count);
  in_pos_ += count;
  allowance_ -= count;
  return static_cast<ssize_t>(count);
}

bool ClientStream::client_gone() const {
  char byte = 0;
  ssize_t n = 0;
  do {
    n = ::recv(sock_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return true;
  return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
}

void ClientStream::start_request() {
  allowance_ = limits_.max_head;
  ends_at_allowance_ = false;
  reading_head_ = true;
  head_too_large_ = body_too_large_ = close_after_answer_ = timed_out_ = read_failed_ = false;
  deadline_ = Clock::now() + limits_.request_timeout;
}

void ClientStream::head_read() {
  reading_head_ = false;
  limit_body(limits_.max_body);
}

void ClientStream::limit_body(std::size_t bytes, bool ends_there) {
  allowance_ = bytes;
  ends_at_allowance_ = ends_there;
}

void ClientStream::drain() {
  ::shutdown(sock_, SHUT_WR);
  const auto until = Clock::now() + limits_.drain_time;
  std::size_t dropped = in_.size() - in_pos_;
  in_.clear();
  in_pos_ = 0;
  std::array<char, kReadChunk> sink;
  while (dropped < limits_.drain_bytes) {
    auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    if (left.count() <= 0 || !poll_readable(left)) return;
    ssize_t n = ::recv(sock_, sink.data(), sink.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    dropped += static_cast<std::size_t>(n);
  }
}

ssize_t ClientStream::write(const char* ptr, size_t size) {
  if (out_.size() + size <= kGather) {
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  bool sent = send_all(out_.data(), out_.size(), ptr, size);
  out_.clear();
  return sent ? static_cast<ssize_t>(size) : -1;
}

bool ClientStream::flush() {
  if (out_.empty()) return true;
  bool sent = send_all(out_.data(), out_.size(), nullptr, 0);
  out_.clear();
  return sent;
}

bool ClientStream::send_all(const char* first, std::size_t first_size, const char* second,
                            std::size_t second_size) {
  iovec pieces[2] = {{const_cast<char*>(first), first_size},
                     {const_cast<char*>(second), second_size}};
  iovec* next = pieces;
  int count = second_size > 0 ? 2 : 1;
  while (count > 0) {
    if (next->iov_len == 0) {
      ++next;
      --count;
      continue;
    }
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t n = ::sendmsg(sock_, &message, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // The socket's send timeout passed; give the client one more wait, then give up.
        pollfd p{sock_, POLLOUT, 0};
        if (::poll(&p, 1, poll_ms(limits_.io_timeout)) > 0) continue;
      }
      return false;
    }
    auto sent = static_cast<std::size_t>(n);
    while (count > 0 && sent >= next->iov_len) {
      sent -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + sent;
      next->iov_len -= sent;
    }
  }
  return true;
}

void ClientStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    ip_and_port(addr, length, ip, port);
  }
}

void ClientStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    ip_and_port(addr, length, ip, port);
  }
}

bool ClientStream::wait_for_request(const std::function<bool()>& stopping) {
  if (in_pos_ < in_.size()) return true;  // the next request is already here
  const auto until = Clock::now() + limits_.idle_timeout;
  for (;;) {
    if (stopping()) return false;
    auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{sock_, POLLIN, 0};
    int ready = ::poll(&p, 1, poll_ms(std::min(left, kStopCheck)));
    if (ready < 0 && errno != EINTR) return false;
    // Readable covers the client's close too: the request line then reads as ended.
    if (ready > 0) return (p.revents & POLLIN) != 0;
  }
}

namespace {

HeadWaiter::Limits waiting_limits(const ConnectionLimits& limits) {
  HeadWaiter::Limits waiting;
  waiting.idle_timeout = limits.idle_timeout;
  waiting.head_timeout = limits.request_timeout;
  waiting.max_head = limits.max_head;
  waiting.max_per_address = limits.max_per_address;
  return waiting;
}

}  // namespace

ConnectionServer::ConnectionServer(ConnectionLimits limits)
    : limits_(limits),
      workers_(limits_.workers),
      waiter_(
          waiting_limits(limits_),
          [this](Waiting connection) {
            workers_.enqueue([this, connection = std::move(connection)]() mutable {
              serve(std::move(connection));
            });
          },
          [this] { return accepted_any_ && svr_sock_ == INVALID_SOCKET; }) {
  // httplib's own workers only hand each accepted connection to the waiter.
  new_task_queue = [] { return new httplib::ThreadPool(2); };
  set_keep_alive_max_count(limits_.max_requests);
  set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(limits_.idle_timeout).count());
  set_payload_max_length(limits_.max_body);
  // An answer after which the connection ends says so, instead of offering to keep it.
  set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    ClientStream* client = current_client();
    if (client && client->closing()) {
      res.headers.erase("Keep-Alive");
      res.set_header("Connection", "close");
    }
  });
}

ConnectionServer::~ConnectionServer() {
  // No connection is handed to a worker after this; the workers finish what they have, and
  // a connection one gives back is closed.
  waiter_.stop();
  workers_.shutdown();
}

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  // Small answers leave at once instead of waiting for the client's ACK of the last segment.
  int on = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  accepted_any_ = true;
  waiter_.accept(sock);
  return true;
}

void ConnectionServer::serve(Waiting connection) {
  ClientStream stream(connection.sock, limits_);
  stream.preload(std::move(connection.bytes));
  CurrentClient current(&stream);
  const auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
  const auto head_read = [&stream](httplib::Request&) { stream.head_read(); };
  bool ok = true;
  bool drain = false;
  bool keep = false;
  for (;;) {
    stream.start_request();
    ++connection.served;
    const bool last = connection.served >= limits_.max_requests || stopping();
    bool client_closes = false;
    ok = process_request(stream, last, client_closes, head_read);
    if (!stream.flush()) break;
    if (stream.closing()) {
      // The rest of this request was not read and cannot be told from a next request.
      drain = ok && stream.drain_wanted();
      break;
    }
    if (!ok || client_closes || last) break;
    // A pipelining client's next request is here already; otherwise the connection waits
    // for it without a worker.
    if (!stream.has_buffered()) {
      keep = true;
      break;
    }
  }
  if (keep) {
    waiter_.keep(std::move(connection));
    return;
  }
  if (drain) stream.drain();
  waiter_.close(connection);
}

}  // namespace tarvel
