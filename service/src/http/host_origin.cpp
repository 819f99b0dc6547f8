/*
 * Decides by comparing text, without resolving any name, whether a request's Host and Origin
 * belong to this service. host_allowed runs both the header and each configured entry through
 * split_host, so the two sides meet in one form: a lower-case name, brackets kept, and a numeric
 * port. origin_allowed compares whole origins instead, building the service's own from the Host it
 * is given. Nothing is kept between calls.
 */
#include "http/host_origin.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace tarvel {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values, hence the unsigned char parameter for bytes
  // above 127.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool parse_port(std::string_view text, int& port) {
  // Five digits give at most 99999, so the sum cannot overflow before the range check. "87500"
  // gets past this line and fails at 65535.
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return false;
  port = value;
  return true;
}

bool is_wildcard(std::string_view name) {
  return name.empty() || name == "0.0.0.0" || name == "::" || name == "[::]";
}

// The listening address as a Host header names it: IPv6 in brackets.
std::string as_host_name(std::string_view address) {
  std::string name = lower(address);
  if (name.find(':') != std::string::npos && name.front() != '[') name = "[" + name + "]";
  return name;
}

}  // namespace

bool is_loopback_name(std::string_view name) {
  std::string text = lower(name);
  if (text == "localhost") return true;
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    return IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

// The name may already be overwritten when this returns false, so use it only after true.
bool split_host(std::string_view host, std::string& name, int& port) {
  port = -1;
  if (host.empty()) return false;
  std::string_view rest;
  if (host.front() == '[') {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = lower(host.substr(0, close + 1));
    rest = host.substr(close + 1);
  } else {
    // An IPv6 address without brackets does not get through: "::1" leaves an empty name, and
    // "fe80::1" leaves ":1" as its port.
    std::size_t colon = host.find(':');
    name = lower(host.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : host.substr(colon);
  }
  if (name.empty() || name == "[]") return false;
  for (char c : name) {
    // Host names, IPv4 and bracketed IPv6 addresses only: no spaces, paths or user info.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_' &&
        c != '[' && c != ']' && c != ':') {
      return false;
    }
  }
  if (rest.empty()) return true;
  if (rest.front() != ':') return false;
  // A colon with nothing after it is refused, because parse_port rejects empty text.
  return parse_port(rest.substr(1), port);
}

bool host_allowed(std::string_view host, const HostRules& rules) {
  std::string name;
  int port = -1;
  if (!split_host(host, name, port)) return false;
  // A Host without a port means port 80, the default for http.
  const int effective_port = port == -1 ? 80 : port;
  if (effective_port == rules.port) {
    if (name == "127.0.0.1" || name == "localhost" || name == "[::1]") return true;
    // A wildcard address is where the service listens, not a name for it, so it adds no allowed
    // name.
    if (!is_wildcard(rules.listen_host) && name == as_host_name(rules.listen_host)) return true;
  }
  for (const auto& entry : rules.allowed_hosts) {
    std::string allowed_name;
    int allowed_port = -1;
    // A malformed entry matches nothing, and the entries after it still count.
    if (!split_host(entry, allowed_name, allowed_port)) continue;
    if (allowed_name != name) continue;
    if (allowed_port == -1 || allowed_port == effective_port) return true;
  }
  return false;
}

bool origin_allowed(std::string_view origin, std::string_view host,
                    const std::vector<std::string>& allowed_origins) {
  if (origin.empty()) return false;
  for (const auto& allowed : allowed_origins) {
    // Configured origins must match exactly, case included; only the own origin below ignores
    // case.
    if (origin == allowed) return true;
  }
  if (host.empty()) return false;
  const std::string own = lower(host);
  const std::string asked = lower(origin);
  return asked == "http://" + own || asked == "https://" + own;
}

}  // namespace tarvel
