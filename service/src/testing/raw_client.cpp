/*
 * Speaks just enough HTTP/1 over a blocking loopback socket to send exact bytes and take answers
 * apart. fill is the one place that adds to buffer_; read_answer cuts whole answers from its front
 * and leaves the rest for the next call, while read_once empties it first. wait_closed reads the
 * socket directly and bypasses buffer_. Time limits become a fixed deadline at the start of a
 * call, so bytes trickling in don't extend them.
 */
#include "testing/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace tarvel::testing {

using Clock = std::chrono::steady_clock;

// read_answer stores names in lower case, so a name with capitals finds nothing. A missing header
// and an empty one both give "".
std::string RawAnswer::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

RawClient::RawClient(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The destructor doesn't run for a constructor that throws, so the descriptor is closed here
  // first.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    throw std::runtime_error("connect failed");
  }
}

RawClient::~RawClient() { close(); }

void RawClient::close(bool reset) {
  // Makes a second close harmless, such as the destructor's after a test has closed the connection
  // itself.
  if (fd_ < 0) return;
  if (reset) {
    // Lingering switched on with a time of zero makes close drop unsent data and send a reset.
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  ::close(fd_);
  fd_ = -1;
}

bool RawClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error return; otherwise SIGPIPE would end the test program.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool RawClient::fill(Clock::time_point deadline) {
  for (;;) {
    // A limit already passed still looks once at what has arrived.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd_, POLLIN, 0};
    // A negative timeout would make poll wait without end, so a passed deadline becomes 0.
    int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    // An interrupted wait starts again with the time left worked out anew.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[16384];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

std::optional<RawAnswer> RawClient::read_answer(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::size_t end = 0;
  // One receive may hold part of a head or more than one answer, so the search runs over all that
  // is buffered.
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill(deadline)) return std::nullopt;
  }
  RawAnswer answer;
  std::string head = buffer_.substr(0, end);
  std::size_t line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  // The shortest line accepted, "HTTP/1.1 200", has 12 characters, with the status at positions 9
  // to 11.
  if (status_line.rfind("HTTP/1.", 0) != 0 || status_line.size() < 12) return std::nullopt;
  answer.status = std::stoi(status_line.substr(9, 3));
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t next = head.find("\r\n", pos);
    if (next == std::string::npos) next = head.size();
    std::string line = head.substr(pos, next - pos);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      std::size_t value = line.find_first_not_of(' ', colon + 1);
      // A header sent twice keeps its last value.
      answer.headers[name] = value == std::string::npos ? "" : line.substr(value);
    }
    pos = next + 2;
  }
  // The 4 is the blank line's "\r\n\r\n"; after this buffer_ starts at the body.
  buffer_.erase(0, end + 4);
  std::size_t length = 0;
  if (auto it = answer.headers.find("content-length"); it != answer.headers.end()) {
    length = std::stoul(it->second);
  }
  // Part or all of the body may have come with the head, so only the shortfall is awaited, under
  // the same deadline. Without a Content-Length nothing is, and the body is empty.
  while (buffer_.size() < length) {
    if (!fill(deadline)) return std::nullopt;
  }
  answer.body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return answer;
}

std::optional<std::string> RawClient::read_once(std::chrono::milliseconds limit) {
  buffer_.clear();
  if (!fill(Clock::now() + limit)) return std::nullopt;
  std::string got;
  got.swap(buffer_);
  return got;
}

bool RawClient::wait_closed(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[16384];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    // Both an orderly end (0) and an error such as a reset (-1) count as closed.
    if (n <= 0) return true;
  }
}

// Headers other than Host follow in the map's sorted order. A body of "abc" adds "Content-Length:
// 3", a set but empty one adds 0, and an unset one adds no such line.
std::string raw_request(std::string_view method, std::string_view path,
                        const std::map<std::string, std::string>& headers,
                        const std::optional<std::string>& body) {
  std::string out = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\n";
  if (auto it = headers.find("Host"); it != headers.end()) {
    out += "Host: " + it->second + "\r\n";
  }
  for (const auto& [name, value] : headers) {
    if (name != "Host") out += name + ": " + value + "\r\n";
  }
  if (body) out += "Content-Length: " + std::to_string(body->size()) + "\r\n";
  out += "\r\n";
  if (body) out += *body;
  return out;
}

}  // namespace tarvel::testing
