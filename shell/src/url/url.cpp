/*
 * Writes a parsed record out as one href string with offsets into it, and reads the parts back
 * through those offsets. Build sets the offsets while it appends; the getters and the Copy
 * functions slice by them. A change to the separators or their order in Build must therefore be
 * matched in the slices that skip or include them.
 */
#include "url.h"

#include "record.h"

namespace url {
namespace {

std::string Slice(const std::string& text, std::uint32_t begin, std::uint32_t end) {
  return text.substr(begin, end - begin);
}

}  // namespace

// A field added to Record needs a reset here, or a reused record carries its old value into the
// next parse.
void Record::Clear() {
  scheme.clear();
  username.clear();
  password.clear();
  host.clear();
  host_kind = HostKind::kNone;
  port = -1;
  path.clear();
  path_segments = 0;
  opaque_path = false;
  has_query = false;
  query.clear();
  has_fragment = false;
  fragment.clear();
  special = false;
  default_port = -1;
}

Url Builder::Build(const Record& r) {
  Url url;
  std::string& href = url.href_;
  // The 16 spare characters cover the separators and the port: ":", "//", ":", "@", ":65535", "?"
  // and "#" come to 13.
  href.reserve(r.scheme.size() + r.username.size() + r.password.size() + r.host.size() +
               r.path.size() + r.query.size() + r.fragment.size() + 16);
  const auto at = [&href] { return static_cast<std::uint32_t>(href.size()); };
  href += r.scheme;
  url.scheme_end_ = at();
  href.push_back(':');
  if (r.host_kind != HostKind::kNone) {
    href += "//";
    url.username_begin_ = at();
    href += r.username;
    url.username_end_ = at();
    if (!r.password.empty()) href.push_back(':');
    url.password_begin_ = at();
    href += r.password;
    url.password_end_ = at();
    if (!r.username.empty() || !r.password.empty()) href.push_back('@');
    url.host_begin_ = at();
    href += r.host;
    url.host_end_ = at();
    if (r.port >= 0) {
      href.push_back(':');
      href += std::to_string(r.port);
    }
  } else {
    // Without a host these ranges are all empty, so the getters that slice them return "".
    url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ = at();
    url.host_begin_ = url.host_end_ = at();
    // Keeps "//" at the path's start from reading as an authority when the text is parsed again.
    if (!r.opaque_path && r.path_segments > 1 && r.path.size() >= 2 && r.path[1] == '/') {
      href += "/.";
    }
  }
  url.path_begin_ = at();
  href += r.path;
  if (r.has_query) {
    // The offset is set even for an empty query, which keeps "x?" distinct from "x".
    url.query_begin_ = at();
    href.push_back('?');
    href += r.query;
  }
  if (r.has_fragment) {
    url.fragment_begin_ = at();
    href.push_back('#');
    href += r.fragment;
  }
  url.port_ = r.port;
  url.host_kind_ = r.host_kind;
  url.opaque_path_ = r.opaque_path;
  url.special_ = r.special;
  return url;
}

// The host stops at host_end_, before any port, because the port travels as a number and Build
// writes it again.
void Builder::CopyAuthority(const Url& base, Record& r) {
  r.username = Slice(base.href_, base.username_begin_, base.username_end_);
  r.password = Slice(base.href_, base.password_begin_, base.password_end_);
  r.host = Slice(base.href_, base.host_begin_, base.host_end_);
  r.host_kind = base.host_kind_;
  r.port = base.port_;
}

void Builder::CopyPath(const Url& base, Record& r) {
  // The path runs to the "?", else to the "#", else to the end of the text.
  const std::uint32_t end = base.query_begin_ != Url::kAbsent      ? base.query_begin_
                            : base.fragment_begin_ != Url::kAbsent ? base.fragment_begin_
                                                                   : base.href_.size();
  r.path = Slice(base.href_, base.path_begin_, end);
  r.opaque_path = base.opaque_path_;
  // Url does not store the segment count, so it is recovered from the slashes: "/a/b" gives 2.
  // Build needs it to decide on the "/." guard.
  r.path_segments = 0;
  if (!r.opaque_path) {
    for (char c : r.path) r.path_segments += c == '/' ? 1 : 0;
  }
}

void Builder::CopyQuery(const Url& base, Record& r) {
  r.has_query = base.query_begin_ != Url::kAbsent;
  if (!r.has_query) {
    r.query.clear();
    return;
  }
  const std::uint32_t end =
      base.fragment_begin_ != Url::kAbsent ? base.fragment_begin_ : base.href_.size();
  // Skips the "?", which Build adds again.
  r.query = Slice(base.href_, base.query_begin_ + 1, end);
}

std::string Url::protocol() const { return href_.substr(0, scheme_end_ + 1); }

std::string Url::username() const { return Slice(href_, username_begin_, username_end_); }

std::string Url::password() const { return Slice(href_, password_begin_, password_end_); }

std::string Url::host() const {
  // Needed because the slice below runs up to path_begin_ to include the port; without a host that
  // range could hold the "/." guard instead.
  if (host_kind_ == HostKind::kNone) return {};
  return Slice(href_, host_begin_, path_begin_);
}

std::string_view Url::hostname_view() const {
  return std::string_view(href_).substr(host_begin_, host_end_ - host_begin_);
}

std::string Url::hostname() const { return std::string(hostname_view()); }

std::string Url::port() const { return port_ >= 0 ? std::to_string(port_) : std::string(); }

std::optional<std::uint16_t> Url::port_number() const {
  if (port_ < 0) return std::nullopt;
  // The cast keeps the value only while port_ is at most 65535.
  return static_cast<std::uint16_t>(port_);
}

std::string Url::pathname() const {
  const std::uint32_t end = query_begin_ != kAbsent      ? query_begin_
                            : fragment_begin_ != kAbsent ? fragment_begin_
                                                         : href_.size();
  return Slice(href_, path_begin_, end);
}

std::string Url::search() const {
  if (query_begin_ == kAbsent) return {};
  const std::uint32_t end = fragment_begin_ != kAbsent ? fragment_begin_ : href_.size();
  // A bare "?" yields "", the same as no query; has_query() tells the two apart.
  return end - query_begin_ > 1 ? Slice(href_, query_begin_, end) : std::string();
}

std::string Url::hash() const {
  if (fragment_begin_ == kAbsent || href_.size() - fragment_begin_ <= 1) return {};
  return href_.substr(fragment_begin_);
}

std::string Url::origin() const {
  const std::string_view s = scheme();
  if (s == "blob") {
    // A blob URL's origin is that of the http(s) URL it wraps.
    const ParseResult inner = parse(pathname());
    // Only http and https are followed, so the inner call cannot enter the blob branch again and
    // the recursion stops after one level.
    if (inner && (inner.url->scheme() == "http" || inner.url->scheme() == "https")) {
      return inner.url->origin();
    }
    return "null";
  }
  if (!special_ || s == "file") return "null";
  return href_.substr(0, scheme_end_ + 3) + Slice(href_, host_begin_, path_begin_);
}

}  // namespace url
