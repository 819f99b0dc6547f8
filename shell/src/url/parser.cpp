// The basic URL parser: one pass over the input through the states browsers use.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"
#include "percent_encode.h"
#include "record.h"
#include "url.h"
#include "utf8.h"

namespace url {
namespace {

using detail::AppendEncoded;

constexpr int kEof = -1;

// The states of Parser::Run. Some look at a character or two to choose the next state; others,
// such as kHost, kPort and kPath, take in a whole run at once. A URL can skip many of them: "#f"
// against an http base goes through kSchemeStart, kNoScheme, kRelative and kFragment.
enum class State : std::uint8_t {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

bool IsAsciiAlpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool IsAsciiDigit(int c) { return c >= '0' && c <= '9'; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Default port of a special scheme; -1 for file (special, no port) and -2 for other schemes.
std::int32_t SpecialPort(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return 80;
      break;
    case 3:
      if (scheme == "wss") return 443;
      if (scheme == "ftp") return 21;
      break;
    case 4:
      if (scheme == "http") return 80;
      if (scheme == "file") return -1;
      break;
    case 5:
      if (scheme == "https") return 443;
      break;
    default:
      break;
  }
  return -2;
}

bool IsWindowsDriveLetter(std::string_view s) {
  return s.size() == 2 && IsAsciiAlpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool IsNormalizedWindowsDriveLetter(std::string_view s) {
  return s.size() == 2 && IsAsciiAlpha(s[0]) && s[1] == ':';
}

// The letter and its mark must be the whole of the first segment: "C|/x" and "C|" match, "C|x"
// does not.
bool StartsWithWindowsDriveLetter(std::string_view s) {
  if (s.size() < 2 || !IsWindowsDriveLetter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool EqualsIgnoreCase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != lower[i]) return false;
  }
  return true;
}

bool IsSingleDot(std::string_view s) { return s == "." || EqualsIgnoreCase(s, "%2e"); }

bool IsDoubleDot(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return EqualsIgnoreCase(s, ".%2e") || EqualsIgnoreCase(s, "%2e.");
    case 6:
      return EqualsIgnoreCase(s, "%2e%2e");
    default:
      return false;
  }
}

// Bytes that end an authority, host, port or path segment, in special and other URLs.
constexpr std::array<bool, 256> MakeDelimiters(bool special) {
  std::array<bool, 256> table{};
  table['/'] = table['?'] = table['#'] = true;
  table['\\'] = special;
  return table;
}
constexpr auto kSpecialDelimiters = MakeDelimiters(true);
constexpr auto kOtherDelimiters = MakeDelimiters(false);

// Input with leading and trailing C0 controls and spaces trimmed and tabs and newlines removed.
std::string_view Clean(std::string_view input, std::string& storage) {
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  input = input.substr(begin, end - begin);
  std::size_t first = 0;
  while (first < input.size() && input[first] != '\t' && input[first] != '\n' &&
         input[first] != '\r') {
    ++first;
  }
  // Without tabs or newlines the result is a view of the input and nothing is copied. Otherwise it
  // points into storage, which must then outlive it.
  if (first == input.size()) return input;
  storage.assign(input.substr(0, first));
  for (char c : input.substr(first)) {
    if (c != '\t' && c != '\n' && c != '\r') storage.push_back(c);
  }
  return storage;
}

// Fills a Record from input that parse has repaired and trimmed. The record must be cleared first,
// since states append to path, username and other fields; base may be null, and after a failure
// the record is left half filled.
class Parser {
 public:
  Parser(Record& record, const Url* base) : r_(record), base_(base) {}

  // Returns nullptr on success, otherwise the failure message.
  const char* Run(std::string_view in);

 private:
  // Sets the port, the special flag and the delimiter table together, as later states rely on all
  // three agreeing. Run passes r_.scheme itself after lower-casing it, and the address test avoids
  // assigning the string to itself.
  void SetScheme(std::string_view scheme) {
    if (scheme.data() != r_.scheme.data()) r_.scheme.assign(scheme);
    r_.default_port = SpecialPort(scheme);
    r_.special = r_.default_port != -2;
    delimiters_ = r_.special ? &kSpecialDelimiters : &kOtherDelimiters;
  }
  bool IsFile() const { return r_.scheme == "file"; }
  // Keeps the rule that each segment has a leading slash and is counted in path_segments: "/a/"
  // holds two, "a" and an empty one.
  void AppendSegment(std::string_view segment) {
    r_.path.push_back('/');
    r_.path.append(segment);
    ++r_.path_segments;
  }
  // Needs a non-empty path, or substr(1) would throw. "/C:/x" gives "C:". The view is valid until
  // the path changes.
  std::string_view FirstSegment() const {
    const std::size_t end = r_.path.find('/', 1);
    return std::string_view(r_.path).substr(1, end == std::string::npos ? end : end - 1);
  }
  // Drops the last segment, so "/a/b" becomes "/a". A path without segments stays as it is, and so
  // does a file path that is just a drive letter, so ".." cannot climb above "/C:".
  void ShortenPath() {
    if (r_.path_segments == 0) return;
    if (IsFile() && r_.path_segments == 1 && IsNormalizedWindowsDriveLetter(FirstSegment())) {
      return;
    }
    r_.path.resize(r_.path.rfind('/'));
    --r_.path_segments;
  }
  // An empty query is not the same as none: "a?" still sets has_query. Clearing also discards a
  // query copied from the base.
  void StartQuery() {
    r_.has_query = true;
    r_.query.clear();
  }
  void StartFragment() {
    r_.has_fragment = true;
    r_.fragment.clear();
  }

  Record& r_;
  const Url* base_;
  std::string buffer_;
  const std::array<bool, 256>* delimiters_ = &kOtherDelimiters;
};

const char* Parser::Run(std::string_view in) {
  const auto n = static_cast<std::ptrdiff_t>(in.size());
  const auto at = [&](std::ptrdiff_t i) -> int {
    return i < n ? static_cast<unsigned char>(in[static_cast<std::size_t>(i)]) : kEof;
  };
  // Whether c ends an authority, host, port or path segment of this URL.
  const auto ends_part = [this](int c) {
    return c == kEof || (*delimiters_)[static_cast<unsigned char>(c)];
  };
  // The end of the authority, host or path segment that starts at i.
  const auto part_end = [&](std::ptrdiff_t i) {
    while (i < n && !(*delimiters_)[static_cast<unsigned char>(in[static_cast<std::size_t>(i)])]) {
      ++i;
    }
    return i;
  };
  State state = State::kSchemeStart;
  // The loop adds one after each state, so --p shows the same byte to the next state, and p = -1
  // starts over at 0. This is why positions are signed.
  std::ptrdiff_t p = 0;
  for (;; ++p) {
    int c = at(p);
    switch (state) {
      case State::kSchemeStart:
        if (IsAsciiAlpha(c)) {
          state = State::kScheme;
          --p;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme: {
        std::ptrdiff_t q = p;
        while (q < n && (IsAsciiAlpha(at(q)) || IsAsciiDigit(at(q)) || at(q) == '+' ||
                         at(q) == '-' || at(q) == '.')) {
          ++q;
        }
        // A name without a colon, as in "a/b", was no scheme, so the input is read again from its
        // start as a relative reference.
        if (at(q) != ':') {
          state = State::kNoScheme;
          p = -1;
          break;
        }
        r_.scheme.assign(in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(q - p)));
        for (char& ch : r_.scheme) ch = AsciiLower(ch);
        SetScheme(r_.scheme);
        p = q;
        if (IsFile()) {
          state = State::kFile;
        } else if (r_.special && base_ != nullptr && base_->scheme() == r_.scheme) {
          state = State::kSpecialRelativeOrAuthority;
        } else if (r_.special) {
          state = State::kSpecialAuthoritySlashes;
        } else if (at(p + 1) == '/') {
          state = State::kPathOrAuthority;
          // Skips the slash just seen, so kPathOrAuthority looks at the character after it. A
          // second slash there begins an authority; otherwise kPath writes the skipped one back.
          ++p;
        } else {
          r_.opaque_path = true;
          state = State::kOpaquePath;
        }
        break;
      }

      case State::kNoScheme:
        if (base_ == nullptr) return "relative URL without a base";
        // A base such as "mailto:a" has no segments to resolve against, so it accepts a fragment
        // alone: "#f" gives "mailto:a#f".
        if (base_->has_opaque_path() && c != '#') return "relative URL with an opaque base";
        if (base_->has_opaque_path()) {
          SetScheme(base_->scheme());
          Builder::CopyPath(*base_, r_);
          Builder::CopyQuery(*base_, r_);
          StartFragment();
          state = State::kFragment;
        } else {
          state = base_->scheme() == "file" ? State::kFile : State::kRelative;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        // Both ways into this state have checked that base_ is not null.
        SetScheme(base_->scheme());
        if (c == '/' || (r_.special && c == '\\')) {
          state = State::kRelativeSlash;
          break;
        }
        Builder::CopyAuthority(*base_, r_);
        Builder::CopyPath(*base_, r_);
        Builder::CopyQuery(*base_, r_);
        if (c == '?') {
          StartQuery();
          state = State::kQuery;
        } else if (c == '#') {
          StartFragment();
          state = State::kFragment;
        } else if (c != kEof) {
          // Input left over replaces the last segment and the query of the base: "c" against
          // "/a/b?q" gives "/a/c". Empty input takes none of these branches and keeps both.
          r_.has_query = false;
          r_.query.clear();
          ShortenPath();
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelativeSlash:
        if (r_.special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          Builder::CopyAuthority(*base_, r_);
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority: {
        // The authority runs to the first delimiter; credentials end at its last "@".
        const std::ptrdiff_t end = part_end(p);
        const std::size_t at_sign =
            in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)).rfind('@');
        const std::ptrdiff_t last_at =
            at_sign == std::string_view::npos ? -1 : p + static_cast<std::ptrdiff_t>(at_sign);
        // In "a:b:c@d@h" the last "@" ends the credentials, so the host is h, the user name is a
        // and the password is "b:c@d" before encoding.
        if (last_at >= 0) {
          const std::string_view userinfo =
              in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(last_at - p));
          const std::size_t colon = userinfo.find(':');
          AppendEncoded(userinfo.substr(0, colon), detail::kUserinfoSet, r_.username);
          if (colon != std::string_view::npos) {
            AppendEncoded(userinfo.substr(colon + 1), detail::kUserinfoSet, r_.password);
          }
          if (last_at + 1 == end) return "missing host";
          p = last_at;
        } else {
          --p;
        }
        r_.host_kind = HostKind::kEmpty;
        state = State::kHost;
        break;
      }

      case State::kHost: {
        std::ptrdiff_t end = p;
        // Colons inside brackets belong to an IPv6 address: in "[::1]:80" the scan stops at the
        // colon before 80.
        bool inside_brackets = false;
        for (; end < n; ++end) {
          const char ch = in[static_cast<std::size_t>(end)];
          if ((*delimiters_)[static_cast<unsigned char>(ch)] || (ch == ':' && !inside_brackets)) {
            break;
          }
          if (ch == '[') inside_brackets = true;
          if (ch == ']') inside_brackets = false;
        }
        const std::string_view text =
            in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p));
        if (text.empty() && (r_.special || at(end) == ':')) return "missing host";
        if (const char* failure = detail::ParseHost(text, r_.special, r_.host, r_.host_kind)) {
          return failure;
        }
        if (at(end) == ':') {
          state = State::kPort;
          // Leaves p on the colon, which the loop steps over; the other branch backs up so that
          // kPathStart sees the delimiter.
          p = end;
        } else {
          state = State::kPathStart;
          p = end - 1;
        }
        break;
      }

      case State::kPort: {
        std::ptrdiff_t end = p;
        std::int64_t port = 0;
        while (IsAsciiDigit(at(end))) {
          port = port * 10 + (at(end) - '0');
          // Testing after each digit keeps a long run from overflowing port.
          if (port > 65535) return "port out of range";
          ++end;
        }
        if (!ends_part(at(end))) return "invalid port";
        if (end > p) r_.port = port == r_.default_port ? -1 : static_cast<std::int32_t>(port);
        state = State::kPathStart;
        p = end - 1;
        break;
      }

      case State::kFile:
        SetScheme("file");
        r_.host.clear();
        r_.host_kind = HostKind::kEmpty;
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base_ != nullptr && base_->scheme() == "file") {
          Builder::CopyAuthority(*base_, r_);
          Builder::CopyPath(*base_, r_);
          Builder::CopyQuery(*base_, r_);
          if (c == '?') {
            StartQuery();
            state = State::kQuery;
          } else if (c == '#') {
            StartFragment();
            state = State::kFragment;
          } else {
            if (c != kEof) {
              r_.has_query = false;
              r_.query.clear();
              if (!StartsWithWindowsDriveLetter(in.substr(static_cast<std::size_t>(p)))) {
                ShortenPath();
              } else {
                r_.path.clear();
                r_.path_segments = 0;
              }
              state = State::kPath;
              --p;
            }
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
          break;
        }
        if (base_ != nullptr && base_->scheme() == "file") {
          r_.host.assign(base_->hostname_view());
          r_.host_kind = base_->host_kind();
          if (!StartsWithWindowsDriveLetter(in.substr(static_cast<std::size_t>(p)))) {
            Record base_path;
            Builder::CopyPath(*base_, base_path);
            r_.path = std::move(base_path.path);
            r_.path_segments = base_path.path_segments;
            if (r_.path_segments > 0 && IsNormalizedWindowsDriveLetter(FirstSegment())) {
              r_.path.resize(3);
              r_.path_segments = 1;
            } else {
              r_.path.clear();
              r_.path_segments = 0;
            }
          }
        }
        state = State::kPath;
        --p;
        break;

      case State::kFileHost: {
        const std::ptrdiff_t end = part_end(p);
        const std::string_view text =
            in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p));
        p = end - 1;
        if (IsWindowsDriveLetter(text)) {
          // A drive letter where the host would be is the path's first segment.
          buffer_.assign(text);
          state = State::kPath;
          break;
        }
        if (!text.empty()) {
          if (const char* failure = detail::ParseHost(text, true, r_.host, r_.host_kind)) {
            return failure;
          }
          if (r_.host == "localhost") {
            r_.host.clear();
            r_.host_kind = HostKind::kEmpty;
          }
        }
        state = State::kPathStart;
        break;
      }

      case State::kPathStart:
        if (r_.special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          StartQuery();
          state = State::kQuery;
        } else if (c == '#') {
          StartFragment();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      // Handles one segment per pass; the loop steps over the slash. After "/a/" the state runs
      // once more at the end of input and adds the empty last segment.
      case State::kPath: {
        const std::ptrdiff_t end = part_end(p);
        // The segment is encoded straight into the path and taken back out if it is a dot segment.
        const std::size_t mark = r_.path.size();
        r_.path.push_back('/');
        r_.path += buffer_;  // a drive letter carried over from the file host state
        buffer_.clear();
        AppendEncoded(in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)),
                      detail::kPathSet, r_.path);
        p = end;
        c = at(p);
        const bool slash = c == '/' || (r_.special && c == '\\');
        const std::string_view segment = std::string_view(r_.path).substr(mark + 1);
        const bool double_dot = IsDoubleDot(segment);
        const bool single_dot = !double_dot && IsSingleDot(segment);
        if (double_dot || single_dot) {
          // Cutting back to mark removes the dot segment and its slash. For "/a/b/.." that leaves
          // "/a/b", ShortenPath makes it "/a", and the empty segment added at the end gives "/a/".
          r_.path.resize(mark);
          if (double_dot) ShortenPath();
          if (!slash) AppendSegment("");
        } else {
          // mark + 2 is the character after the slash and the letter, so "C|" is stored as "C:".
          // Later segments are left as they are.
          if (IsFile() && r_.path_segments == 0 && IsWindowsDriveLetter(segment)) {
            r_.path[mark + 2] = ':';
          }
          ++r_.path_segments;
        }
        if (c == '?') {
          StartQuery();
          state = State::kQuery;
        } else if (c == '#') {
          StartFragment();
          state = State::kFragment;
        }
        break;
      }

      // The path stays a plain string: it is not split, path_segments stays 0 and dots are kept,
      // so "x:a/../b" is unchanged.
      case State::kOpaquePath: {
        std::ptrdiff_t end = p;
        while (end < n && at(end) != '?' && at(end) != '#') ++end;
        std::string_view text =
            in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p));
        // A space just before the query or fragment is encoded so that it survives a reparse.
        const bool encode_last_space = end < n && !text.empty() && text.back() == ' ';
        if (encode_last_space) text.remove_suffix(1);
        AppendEncoded(text, detail::kC0ControlSet, r_.path);
        if (encode_last_space) r_.path += "%20";
        p = end;
        c = at(p);
        if (c == '?') {
          StartQuery();
          state = State::kQuery;
        } else if (c == '#') {
          StartFragment();
          state = State::kFragment;
        }
        break;
      }

      case State::kQuery: {
        // A further "?" is part of the query.
        std::ptrdiff_t end = p;
        while (end < n && at(end) != '#') ++end;
        AppendEncoded(in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)),
                      r_.special ? detail::kSpecialQuerySet : detail::kQuerySet, r_.query);
        p = end;
        if (at(p) == '#') {
          StartFragment();
          state = State::kFragment;
        }
        break;
      }

      case State::kFragment:
        AppendEncoded(in.substr(static_cast<std::size_t>(p)), detail::kFragmentSet, r_.fragment);
        p = n;
        break;
    }
    // The state machine stops once a state has run with the end of input.
    if (p >= n) break;
  }
  return nullptr;
}

}  // namespace

ParseResult parse(std::string_view input, const Url* base) {
  std::string repaired;
  // repaired and cleaned both live to the end of the function because input may point into either
  // one.
  if (!detail::IsWellFormed(input)) {
    repaired = detail::ReplaceIllFormed(input);
    input = repaired;
  }
  std::string cleaned;
  input = Clean(input, cleaned);

  // The working record keeps its buffers between calls on the same thread.
  thread_local Record record;
  // The record still holds the last call's data, even from one that failed, and the states append
  // to several fields.
  record.Clear();
  Parser parser(record, base);
  if (const char* failure = parser.Run(input)) return ParseResult{std::nullopt, failure};
  return ParseResult{Builder::Build(record), {}};
}

}  // namespace url
