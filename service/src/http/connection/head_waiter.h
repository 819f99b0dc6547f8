// Connections that are not in a request: new ones and kept-alive ones still sending their
// request's head (or nothing yet). One thread watches them all, so a client that sends a byte
// now and then holds no worker; a connection whose head has arrived is handed to a worker.
// It also keeps each client address to a number of connections.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvel {

struct Waiting {
  int sock = -1;
  std::string address;
  // What has arrived of the next request.
  std::string bytes;
  // Requests already served on the connection.
  std::size_t served = 0;
};

class HeadWaiter {
 public:
  struct Limits {
    // How long a connection may wait for the first byte of its next request.
    std::chrono::milliseconds idle_timeout{5000};
    // How long a head may take to arrive from its first byte.
    std::chrono::milliseconds head_timeout{30000};
    // A head longer than this is handed on as it is, to be refused.
    std::size_t max_head = 64 << 10;
    // Connections one client address may hold open at once.
    std::size_t max_per_address = 128;
  };
  // `serve` takes a connection whose head has arrived; it gives the connection back with
  // keep() or ends it with close(). Once `stopping` answers true, every waiting connection is
  // closed and no more are taken.
  HeadWaiter(Limits limits, std::function<void(Waiting)> serve, std::function<bool()> stopping);
  ~HeadWaiter();
  HeadWaiter(const HeadWaiter&) = delete;
  HeadWaiter& operator=(const HeadWaiter&) = delete;

  // A connection just accepted. When its address already has as many as it may, the oldest of
  // them that is waiting here is closed to make room; when none is, the new one is refused
  // (answered 503 and closed).
  void accept(int sock);
  // A served connection waits here for its next request.
  void keep(Waiting connection);
  // Ends a connection (closing its socket) and frees its place.
  void close(const Waiting& connection);
  // Closes every waiting connection and takes no more; the thread has ended when it returns.
  void stop();

 private:
  using Clock = std::chrono::steady_clock;
  enum class Next { kWait, kServe, kClose };
  struct Entry {
    Waiting connection;
    Clock::time_point deadline;
    bool evict = false;
  };
  void run();
  void wake();
  // With the lock held: closes the socket and frees the address's place.
  void end(const Waiting& connection);
  // Reads what has arrived and says what becomes of the connection.
  Next read_some(Entry& entry, Clock::time_point now);

  Limits limits_;
  std::function<void(Waiting)> serve_;
  std::function<bool()> stopping_;
  std::mutex mutex_;
  // Oldest first; only the thread removes entries, others add at the end or mark for eviction.
  std::vector<Entry> entries_;
  std::map<std::string, std::size_t> per_address_;
  bool stopped_ = false;
  int wake_fds_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace tarvel
