// The service's side of each client connection. httplib parses requests and writes answers;
// this loop owns the connection around them: how long it is kept, how its bytes are read and
// how an answer leaves (in one write, with TCP_NODELAY, so a small answer on a kept-alive
// connection does not wait for the client's delayed ACK).
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace tarvel {

struct ConnectionLimits {
  // How long a kept-alive connection may wait for its next request.
  std::chrono::milliseconds idle_timeout{5000};
  // How long one read or write may wait for the client.
  std::chrono::milliseconds io_timeout{5000};
  // Requests on one connection before it is closed (browsers then open another).
  std::size_t max_requests = 1000;
};

// One client connection as httplib's Stream. Reads come through a buffer; writes are gathered
// and leave in one send when the answer is complete (or before the next read, so an interim
// "100 Continue" is not held back).
class ClientStream final : public httplib::Stream {
 public:
  ClientStream(socket_t sock, const ConnectionLimits& limits);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

  // Waits up to the idle timeout for the next request to begin; false when the client
  // closed, the wait ran out or `stopping` says the server is stopping.
  bool wait_for_request(const std::function<bool()>& stopping);
  // Sends what was gathered; false when the client cannot take it.
  bool flush();

 private:
  // Sends these two pieces in order, in as few system calls as possible.
  bool send_all(const char* first, std::size_t first_size, const char* second,
                std::size_t second_size);
  // Waits for the socket to be readable for up to `wait`; false on timeout or error.
  bool poll_readable(std::chrono::milliseconds wait) const;

  socket_t sock_;
  ConnectionLimits limits_;
  std::string in_;
  std::size_t in_pos_ = 0;
  std::string out_;
};

// httplib's server with the connection loop above.
class ConnectionServer : public httplib::Server {
 public:
  explicit ConnectionServer(ConnectionLimits limits);

 protected:
  bool process_and_close_socket(socket_t sock) override;

 private:
  ConnectionLimits limits_;
};

}  // namespace tarvel
