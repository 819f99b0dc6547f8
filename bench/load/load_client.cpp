/*
 * Sends HTTP/1.1 requests to a service on the loopback address and times each answer. request()
 * drives a Connection: it opens a socket when needed, sends the bytes built by request_bytes() and
 * leaves the rest to read_answer(), with buffer_ holding what was received but not yet consumed
 * and closing_ telling request() to drop the socket afterwards. Samples turns the replies into
 * latencies and a failure count.
 */
#include "load_client.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace load {

std::string request_bytes(int port, const std::string& method, const std::string& path,
                          const std::string& token, const std::string& body) {
  std::string out =
      method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (!token.empty()) out += "Authorization: Bearer " + token + "\r\n";
  if (method != "GET") {
    out +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  out += "\r\n" + body;
  return out;
}

Connection::Connection(int port) : port_(port) {}

Connection::~Connection() { close(); }

bool Connection::open() {
  close();
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return false;
  int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // A recv() that waits 60 seconds without data fails, so read_answer() gives up instead of
  // blocking the run for good.
  timeval limit{60, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close();
    return false;
  }
  ++opened_;
  closing_ = false;
  buffer_.clear();
  return true;
}

void Connection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Connection::read_answer(Reply& reply) {
  std::size_t head_end;
  char chunk[65536];
  while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  if (buffer_.compare(0, 9, "HTTP/1.1 ") != 0) return false;
  reply.status = std::atoi(buffer_.c_str() + 9);
  std::string head = buffer_.substr(0, head_end);
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Stays 0 when the answer has no Content-Length header, and the body is then empty.
  std::size_t length = 0;
  if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
    // The 17 skips CR, LF and the 15 characters of the lowered header name with its colon; strtoul
    // passes over the space that follows.
    length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
  }
  closing_ = head.find("\r\nconnection: close") != std::string::npos;
  buffer_.erase(0, head_end + 4);
  while (buffer_.size() < length) {
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  reply.body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return true;
}

Reply Connection::request(const std::string& method, const std::string& path,
                          const std::string& token, const std::string& body) {
  Reply reply;
  // The clock starts before open(), so ms includes the connect time when a new connection was
  // needed.
  const auto start = Clock::now();
  if ((fd_ < 0 || closing_) && !open()) return reply;
  const std::string bytes = request_bytes(port_, method, path, token, body);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      // After a partly sent request the two ends would be out of step, so the socket is dropped
      // and the next call opens a new one.
      close();
      return reply;
    }
    sent += static_cast<std::size_t>(n);
  }
  reply.ok = read_answer(reply);
  reply.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!reply.ok || closing_) close();
  return reply;
}

void Samples::add(const Reply& reply) {
  if (!reply.ok || reply.status < 200 || reply.status > 299) {
    ++failures;
    return;
  }
  ms.push_back(reply.ms);
}

void Samples::merge(const Samples& other) {
  ms.insert(ms.end(), other.ms.begin(), other.ms.end());
  failures += other.failures;
}

double Samples::percentile(double p) const {
  if (ms.empty()) return 0;
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  // Rounds to the nearest rank: with 10 samples the 95th percentile is 0.95 * 9 + 0.5 = 9.05, so
  // index 9, the largest, and the 90th gives 8.6, so index 8.
  auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace load
