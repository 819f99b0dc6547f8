// A small HTTP/1.1 client for the load benchmark: one kept-alive connection per object,
// blocking sockets, answers read by Content-Length.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace load {

using Clock = std::chrono::steady_clock;

struct Reply {
  bool ok = false;  // an answer arrived (whatever its status)
  int status = 0;
  std::string body;
  double ms = 0;  // from the first byte sent to the last byte read
};

class Connection {
 public:
  explicit Connection(int port);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends one request and reads its answer; opens a new connection first when there is none
  // or the service said it would close the last one.
  Reply request(const std::string& method, const std::string& path, const std::string& token,
                const std::string& body = "");
  // Connections opened so far.
  int opened() const { return opened_; }

 private:
  bool open();
  void close();
  bool read_answer(Reply& reply);

  int port_;
  int fd_ = -1;
  int opened_ = 0;
  bool closing_ = false;
  std::string buffer_;
};

// The bytes of a request with Host, an optional bearer token and an optional JSON body.
std::string request_bytes(int port, const std::string& method, const std::string& path,
                          const std::string& token, const std::string& body);

// Latencies of one kind of request, with the failures among them.
struct Samples {
  std::vector<double> ms;
  long failures = 0;  // no answer, or a status outside 200-299

  void add(const Reply& reply);
  void merge(const Samples& other);
  // The p-th percentile (0-100) of the latencies; 0 when there are none.
  double percentile(double p) const;
  long count() const { return static_cast<long>(ms.size()); }
};

}  // namespace load
