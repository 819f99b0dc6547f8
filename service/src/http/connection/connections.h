// The service's side of each client connection. httplib parses requests and writes answers;
// this loop owns the connection around them: how long it is kept, how many bytes a request may
// bring (memory stays bounded while reading, chunked bodies included), and how an answer leaves
// (in one write, with TCP_NODELAY, so a small answer on a kept-alive connection does not wait
// for the client's delayed ACK).
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "http/connection/head_waiter.h"

namespace tarvel {

struct ConnectionLimits {
  // How long a kept-alive connection may wait for its next request.
  std::chrono::milliseconds idle_timeout{5000};
  // How long one read or write may wait for the client.
  std::chrono::milliseconds io_timeout{5000};
  // How long a whole request (head and body) may take to arrive from its first byte. The head
  // arrives before a worker takes the connection, so a client sending a byte now and then
  // holds none while it sends its head, and a body only for this long.
  std::chrono::milliseconds request_timeout{30000};
  // Workers serving requests whose head has arrived.
  std::size_t workers = 256;
  // Connections one client address may hold open at once: half the workers, so one address
  // cannot take them all, yet room for a crowd behind one address (a reverse proxy, or many
  // clients on this machine) without closing its kept-alive connections to make room.
  std::size_t max_per_address = 128;
  // Requests on one connection before it is closed (browsers then open another).
  std::size_t max_requests = 1000;
  // The request line and headers together.
  std::size_t max_head = 64 << 10;
  // The most a body may bring when nothing narrower was set for the request.
  std::size_t max_body = 16 << 20;
  // After refusing a request whose body was not read, how long and how much of it is read and
  // dropped so that the client, still sending, can read the answer instead of a reset.
  std::chrono::milliseconds drain_time{5000};
  std::size_t drain_bytes = 32 << 20;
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
  // Bytes of the next request that arrived before this stream took the connection.
  void preload(std::string bytes) {
    in_ = std::move(bytes);
    in_pos_ = 0;
  }
  // Bytes of a next request (a pipelining client's) are here already.
  bool has_buffered() const { return in_pos_ < in_.size(); }
  // A new request begins: its head may bring at most max_head bytes, and all of it must
  // arrive within the request timeout.
  void start_request();
  // The head has been read; the body may bring at most max_body bytes until limit_body.
  void head_read();
  // The body may bring at most `bytes` more; past that a read fails (the request is too
  // large) or, with `ends_there`, the body simply ends (a request that declared no length).
  void limit_body(std::size_t bytes, bool ends_there = false);
  // The request's head or body was cut off at its limit.
  bool head_too_large() const { return head_too_large_; }
  bool body_too_large() const { return body_too_large_; }
  // The request did not arrive whole within the request timeout.
  bool timed_out() const { return timed_out_; }
  // The connection ends after this answer, its unread body drained first.
  void close_after_answer() { close_after_answer_ = true; }
  bool closing() const {
    return close_after_answer_ || head_too_large_ || body_too_large_ || timed_out_ || read_failed_;
  }
  // Closing after a refusal: the client may still be sending the body, so it is drained.
  bool drain_wanted() const {
    return (close_after_answer_ || body_too_large_) && !timed_out_ && !read_failed_;
  }
  // The client has closed its side or reset the connection (looked at without reading
  // anything a pipelining client sent).
  bool client_gone() const;
  // Sends what was gathered; false when the client cannot take it.
  bool flush();
  // Ends our side and reads what the client still sends, within the drain limits, so that it
  // gets the answer; then the connection can be closed without a reset.
  void drain();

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
  // Bytes the current request may still bring; past them reads fail (or end the body).
  std::size_t allowance_ = 0;
  bool ends_at_allowance_ = false;
  bool reading_head_ = false;
  bool head_too_large_ = false;
  bool body_too_large_ = false;
  bool close_after_answer_ = false;
  std::chrono::steady_clock::time_point deadline_;
  bool timed_out_ = false;
  // A read failed (not a limit): the request was left half read.
  bool read_failed_ = false;
};

// The connection the current thread is serving, or null outside one (a handler called
// directly in a test).
ClientStream* current_client();

// httplib's server with the connection loop above. Accepted connections wait for their head
// in a HeadWaiter; workers serve them from there, and give kept-alive ones back between
// requests.
class ConnectionServer : public httplib::Server {
 public:
  explicit ConnectionServer(ConnectionLimits limits);
  ~ConnectionServer() override;
  ConnectionServer(const ConnectionServer&) = delete;
  ConnectionServer& operator=(const ConnectionServer&) = delete;

  // Serves on `sock`, a socket someone else bound and made listen, instead of binding one:
  // listen_after_bind() then accepts from it, and stop() closes it.
  void adopt(socket_t sock) { svr_sock_ = sock; }

 protected:
  bool process_and_close_socket(socket_t sock) override;

 private:
  // Serves the connection's requests while they come at once, then gives it back.
  void serve(Waiting connection);

  ConnectionLimits limits_;
  std::atomic<bool> accepted_any_{false};
  httplib::ThreadPool workers_;
  HeadWaiter waiter_;
};

}  // namespace tarvel
