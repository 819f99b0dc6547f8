// WHATWG URL parsing for the shell: addresses are parsed and serialised exactly as a browser does,
// so the shell's checks see the same scheme, host and text as the webview.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace url {

// What a URL's host is, as the parser classified it.
enum class HostKind : std::uint8_t {
  kNone,    // no host at all ("mailto:x", "about:blank")
  kEmpty,   // the empty host ("file:///tmp")
  kDomain,  // an ASCII domain after IDNA processing
  kIPv4,
  kIPv6,
  kOpaque,  // the percent-encoded host of a non-special URL
};

// A parsed URL record. Stores its serialisation once; getters return the parts browsers expose.
class Url {
 public:
  std::string href() const { return href_; }
  std::string protocol() const;  // scheme followed by ":"
  std::string username() const;
  std::string password() const;
  std::string host() const;  // hostname, plus ":" and the port when there is one
  std::string hostname() const;
  std::string port() const;  // "" for none or the scheme's default port
  std::string pathname() const;
  std::string search() const;  // "" or "?" followed by the query
  std::string hash() const;    // "" or "#" followed by the fragment
  std::string origin() const;  // "null" for opaque origins

  // Views into the record without copies.
  std::string_view href_view() const { return href_; }
  std::string_view scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
  std::string_view hostname_view() const;
  HostKind host_kind() const { return host_kind_; }
  bool has_opaque_path() const { return opaque_path_; }
  bool is_special() const { return special_; }
  // The port when the URL carries one other than the scheme's default.
  std::optional<std::uint16_t> port_number() const;
  bool has_query() const { return query_begin_ != kAbsent; }
  bool has_fragment() const { return fragment_begin_ != kAbsent; }

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class Builder;
  static constexpr std::uint32_t kAbsent = 0xffffffffu;

  std::string href_;
  // Offsets into href_: scheme ends at its ":"; every other range is [begin, end).
  std::uint32_t scheme_end_ = 0;
  std::uint32_t username_begin_ = 0, username_end_ = 0;
  std::uint32_t password_begin_ = 0, password_end_ = 0;
  std::uint32_t host_begin_ = 0, host_end_ = 0;
  std::uint32_t path_begin_ = 0;            // after the port, and after a "/." path guard
  std::uint32_t query_begin_ = kAbsent;     // at the "?"
  std::uint32_t fragment_begin_ = kAbsent;  // at the "#"
  std::int32_t port_ = -1;
  HostKind host_kind_ = HostKind::kNone;
  bool opaque_path_ = false;
  bool special_ = false;
};

// The outcome of parse(): a URL, or a short fixed message naming what was wrong
// (for example "relative URL without a base" or "invalid domain character").
struct ParseResult {
  std::optional<Url> url;
  std::string failure;
  explicit operator bool() const { return url.has_value(); }
};

// Parses input (UTF-8; ill-formed sequences read as U+FFFD) against an optional base URL.
ParseResult parse(std::string_view input, const Url* base = nullptr);

}  // namespace url
