// For tests: one TCP connection to a service on 127.0.0.1, written byte for byte, so a test
// can send what a normal client would not (another Host, a slow or cut-off request).
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel::testing {

struct RawAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& lower_name) const;
};

class RawClient {
 public:
  explicit RawClient(int port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // False when the bytes could not all be written (the service closed the connection).
  bool send(std::string_view bytes);
  // Reads one answer (its body by Content-Length). Nothing when the connection ended first or
  // no answer came within `limit` (a bound for a failing test, not a wait).
  std::optional<RawAnswer> read_answer(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // The bytes of one receive once some arrive (nothing on end of stream or after `limit`).
  std::optional<std::string> read_once(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // True when the service ends the connection (end of stream or reset) within `limit`; any
  // answer it writes first is read and dropped.
  bool wait_closed(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Closes at once; with `reset` the close sends a reset instead of a normal end.
  void close(bool reset = false);
  int fd() const { return fd_; }

 private:
  // Reads more into buffer_; false at end of stream, error or `deadline`.
  bool fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string buffer_;
};

// A request's bytes: the request line, the headers given (Host first when given), and a body
// with its Content-Length when `body` is set.
std::string raw_request(std::string_view method, std::string_view path,
                        const std::map<std::string, std::string>& headers,
                        const std::optional<std::string>& body = std::nullopt);

}  // namespace tarvel::testing
