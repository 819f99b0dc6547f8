/*
 * One thread polls the connections that sit between requests, gathers each one's next head without
 * blocking, and decides per pass whether it waits on, goes to be served or is closed. Other
 * threads enter through accept, keep, close and stop; they change the shared list, the address
 * counts and the stop flag under one mutex, and accept, keep and stop then write to a pipe so that
 * the poll wakes. An address's count covers its connections from accept until they end, including
 * those being served.
 */
#include "http/connection/head_waiter.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

namespace tarvel {

namespace {

using std::chrono::milliseconds;

// The thread looks at whether it is to stop at least this often.
constexpr milliseconds kLook{200};
constexpr std::size_t kHeadChunk = 16 << 10;

// The port is left out, so all connections of one client share a key. Those whose address cannot
// be read are counted together under the empty string.
std::string address_of(int sock) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return {};
  std::array<char, NI_MAXHOST> host{};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), length, host.data(),
                    static_cast<socklen_t>(host.size()), nullptr, 0, NI_NUMERICHOST) != 0) {
    return {};
  }
  return host.data();
}

// A short answer sent without waiting (it fits the socket's buffer), before closing.
void answer_and_close(int sock, std::string_view status, std::string_view message) {
  // The message goes into the JSON unescaped, so it must hold no quotes or backslashes.
  const std::string body = std::string(R"({"error":")") + std::string(message) + "\"}";
  const std::string answer =
      "HTTP/1.1 " + std::string(status) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  ssize_t sent = 0;
  do {
    sent = ::send(sock, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

// The blank line may be split between two reads, so the search steps back three bytes: with 100
// bytes seen before, it starts at 97 and finds "\r\n\r" there completed by a "\n" at 100.
bool head_complete(const std::string& bytes, std::size_t from) {
  from = from > 3 ? from - 3 : 0;
  return bytes.find("\r\n\r\n", from) != std::string::npos ||
         bytes.find("\n\n", from) != std::string::npos;
}

}  // namespace

HeadWaiter::HeadWaiter(Limits limits, std::function<void(Waiting)> serve,
                       std::function<bool()> stopping)
    : limits_(limits), serve_(std::move(serve)), stopping_(std::move(stopping)) {
  // Both ends are non-blocking: wake() must not stall on a full pipe, and the loop that empties it
  // must end once nothing is left.
  if (::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  thread_ = std::thread([this] { run(); });
}

HeadWaiter::~HeadWaiter() {
  stop();
  ::close(wake_fds_[0]);
  ::close(wake_fds_[1]);
}

void HeadWaiter::wake() {
  char byte = 1;
  ssize_t n = 0;
  do {
    n = ::write(wake_fds_[1], &byte, 1);
  } while (n < 0 && errno == EINTR);
}

void HeadWaiter::stop() {
  {
    std::lock_guard guard(mutex_);
    stopped_ = true;
  }
  wake();
  // A thread cannot join itself, so a stop() that comes from within a callback on this thread only
  // sets the flag.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void HeadWaiter::end(const Waiting& connection) {
  ::shutdown(connection.sock, SHUT_RDWR);
  ::close(connection.sock);
  if (auto count = per_address_.find(connection.address);
      count != per_address_.end() && --count->second == 0) {
    per_address_.erase(count);
  }
}

void HeadWaiter::close(const Waiting& connection) {
  std::lock_guard guard(mutex_);
  end(connection);
}

void HeadWaiter::accept(int sock) {
  Waiting connection;
  connection.sock = sock;
  connection.address = address_of(sock);
  {
    std::lock_guard guard(mutex_);
    if (stopped_) {
      ::close(sock);
      return;
    }
    // Marked entries still count until the thread removes them, so they are subtracted. With a
    // limit of 128 and 128 open, the first newcomer marks one; the next finds 129 open and 1
    // marked, again 128, and marks another.
    std::size_t& count = per_address_[connection.address];
    std::size_t marked = 0;
    Entry* oldest = nullptr;
    for (auto& e : entries_) {
      if (e.connection.address != connection.address) continue;
      if (e.evict) {
        ++marked;
      } else if (!oldest) {
        oldest = &e;
      }
    }
    if (count - marked >= limits_.max_per_address) {
      if (!oldest) {
        if (count == 0) per_address_.erase(connection.address);
        answer_and_close(sock, "503 Service Unavailable",
                         "Too many connections from your address. Close some and try again.");
        return;
      }
      // The one waiting longest makes room; a connection that is being served is not cut.
      oldest->evict = true;
    }
    ++count;
    entries_.push_back({std::move(connection), Clock::now() + limits_.idle_timeout});
  }
  wake();
}

void HeadWaiter::keep(Waiting connection) {
  {
    std::lock_guard guard(mutex_);
    if (stopped_) {
      end(connection);
      return;
    }
    // An empty buffer is how read_some recognises a request's first byte and starts the head's
    // time. The address count is not raised here, as it has been held since accept.
    connection.bytes.clear();
    entries_.push_back({std::move(connection), Clock::now() + limits_.idle_timeout});
  }
  wake();
}

HeadWaiter::Next HeadWaiter::read_some(Entry& entry, Clock::time_point now) {
  std::string& bytes = entry.connection.bytes;
  const std::size_t before = bytes.size();
  // Room for one byte past the limit lets an oversized head show itself: with a limit of 65536 and
  // 60000 bytes held, room is 5537. It is never zero, so a recv of 0 always means the client
  // closed.
  const std::size_t room =
      std::min(kHeadChunk, limits_.max_head + 1 - std::min(before, limits_.max_head));
  bytes.resize(before + room);
  ssize_t n = 0;
  do {
    n = ::recv(entry.connection.sock, bytes.data() + before, room, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    bytes.resize(before);
    return Next::kWait;
  }
  if (n <= 0) {
    // The client closed or reset it (a closed kept-alive connection ends quietly).
    bytes.resize(before);
    return Next::kClose;
  }
  bytes.resize(before + static_cast<std::size_t>(n));
  // The head's time runs from its first byte.
  if (before == 0) entry.deadline = now + limits_.head_timeout;
  if (bytes.size() > limits_.max_head || head_complete(bytes, before)) return Next::kServe;
  return Next::kWait;
}

void HeadWaiter::run() {
  std::vector<pollfd> fds;
  std::vector<Waiting> to_serve;
  for (;;) {
    auto timeout = kLook;
    if (stopping_()) {
      std::lock_guard guard(mutex_);
      stopped_ = true;
    }
    {
      std::lock_guard guard(mutex_);
      if (stopped_) break;
      fds.assign(1, pollfd{wake_fds_[0], POLLIN, 0});
      const auto now = Clock::now();
      // fds[i + 1] belongs to entries_[i]. This holds across the unlocked poll because others only
      // append.
      for (const auto& e : entries_) {
        fds.push_back(pollfd{e.connection.sock, POLLIN, 0});
        // Rounded up, since 0.4 ms left would otherwise become a wait of 0 and the loop would spin
        // until the deadline.
        timeout = std::min(timeout, std::chrono::ceil<milliseconds>(e.deadline - now));
      }
    }
    // A deadline already past gives a negative wait, which poll would take as endless, hence the
    // floor of 0.
    int ready = ::poll(fds.data(), fds.size(),
                       static_cast<int>(std::max<milliseconds::rep>(0, timeout.count())));
    if (ready < 0 && errno != EINTR) break;
    std::array<char, 64> sink;
    // Emptied before the lock is taken, so a change signalled by a byte read here is seen below,
    // and a later byte wakes the next poll.
    while (::read(wake_fds_[0], sink.data(), sink.size()) > 0) {
    }
    {
      std::lock_guard guard(mutex_);
      if (stopped_) break;
      const auto now = Clock::now();
      // Entries added since the poll are at the end and have no answer yet.
      std::vector<Entry> still;
      still.reserve(entries_.size());
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        Next next = Next::kWait;
        if (e.evict) {
          next = Next::kClose;
        } else if (i + 1 < fds.size() && (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
          next = read_some(e, now);
        }
        if (next == Next::kWait && now >= e.deadline) {
          // Only a client that has begun a request is told 408; an idle one is just closed.
          if (!e.connection.bytes.empty()) {
            answer_and_close(e.connection.sock, "408 Request Timeout",
                             "The request took too long to arrive.");
            // Marks the socket as already closed, so that below only the count is lowered; closing
            // the number again could hit a new connection that reuses it.
            e.connection.sock = -1;
          }
          next = Next::kClose;
        }
        if (next == Next::kWait) {
          still.push_back(std::move(e));
        } else if (next == Next::kServe) {
          to_serve.push_back(std::move(e.connection));
        } else if (e.connection.sock >= 0) {
          end(e.connection);
        } else if (auto count = per_address_.find(e.connection.address);
                   count != per_address_.end() && --count->second == 0) {
          per_address_.erase(count);
        }
      }
      entries_ = std::move(still);
    }
    // Called without the lock, because serve_ may lead to keep() or close(), which take it.
    for (auto& connection : to_serve) serve_(std::move(connection));
    to_serve.clear();
  }
  std::lock_guard guard(mutex_);
  for (const auto& e : entries_) end(e.connection);
  entries_.clear();
}

}  // namespace tarvel
