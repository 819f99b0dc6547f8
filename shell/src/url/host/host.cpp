/*
 * Turns the host text of a URL into its serialised form and a HostKind, or into a failure message.
 * ParseHost picks the route: bracketed text goes to ParseIPv6, a non-special host is checked and
 * percent-encoded, and the rest is percent-decoded, lower-cased or passed to DomainToAscii,
 * checked for forbidden characters and, when its last label looks numeric, handed to ParseIPv4.
 * Both address parsers write to out only once the whole input has been accepted. After a failure
 * in ParseHost, out and kind may still have been changed.
 */
#include "host.h"

#include <array>
#include <cstdint>
#include <optional>

#include "idna.h"
#include "percent_encode.h"

namespace url::detail {
namespace {

constexpr std::array<bool, 256> MakeTable(std::string_view chars, bool controls) {
  std::array<bool, 256> table{};
  for (char c : chars) table[static_cast<unsigned char>(c)] = true;
  if (controls) {
    for (int b = 0; b < 0x20; ++b) table[b] = true;
    table[0x7f] = true;
  }
  return table;
}

// The length is given because the list begins with a NUL, at which a plain C string would end;
// adding or removing a character means changing 17 too.
constexpr std::string_view kForbiddenHost{"\0\t\n\r #/:<>?@[\\]^|", 17};
constexpr auto kForbiddenHostTable = MakeTable(kForbiddenHost, false);
// Domains are checked after percent-decoding, so a "%" found then is either an incomplete escape
// or a decoded "%25", and both are refused.
constexpr auto kForbiddenDomainTable = [] {
  auto table = MakeTable(kForbiddenHost, true);
  table['%'] = true;
  return table;
}();

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Copies a "%" unchanged unless two hex digits follow, so "%4" stays "%4" while "%41" becomes "A".
// The output is not decoded a second time: "%2541" gives "%41".
std::string PercentDecode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && HexValue(input[i + 1]) >= 0 &&
        HexValue(input[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(input[i + 1]) * 16 + HexValue(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

// The value of one dotted part, saturated above 2^32 so that long parts cannot overflow.
std::optional<std::uint64_t> ParseIPv4Number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // A bare "0x" leaves no digits and so counts as 0, and "08" is refused because 8 is not an octal
  // digit. A single "0" stays decimal.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = HexValue(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > 0xffffffffull) value = 0x100000000ull;
  }
  return value;
}

bool EndsInANumber(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') {
    domain.remove_suffix(1);
    if (domain.empty()) return false;
  }
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && IsAsciiDigit(c);
  if (digits) return true;
  return ParseIPv4Number(last).has_value();
}

const char* ParseIPv4(std::string_view input, std::string& out) {
  constexpr const char* kInvalid = "invalid IPv4 address";
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  std::uint64_t numbers[4];
  std::size_t count = 0;
  while (true) {
    const std::size_t dot = input.find('.');
    // The test comes before the store, so a fifth part cannot write past numbers.
    if (count == 4) return kInvalid;
    const auto number = ParseIPv4Number(input.substr(0, dot));
    if (!number) return kInvalid;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    input.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return kInvalid;
  }
  // The last part fills the bytes the others leave. In "1.256" count is 2, the limit is 2^24, and
  // 256 + (1 << 24) gives 1.0.1.0.
  const std::uint64_t limit = 1ull << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return kInvalid;
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  out.clear();
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xff);
    if (shift > 0) out.push_back('.');
  }
  return nullptr;
}

const char* ParseIPv6(std::string_view input, std::string& out) {
  constexpr const char* kInvalid = "invalid IPv6 address";
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  // Index just after the "::", or -1 while none has been seen. The "::" itself takes up one piece,
  // so it stands for at least one zero: "1::2" stores into pieces 0 and 2.
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  const auto at = [&](std::size_t i) -> char { return i < n ? input[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return kInvalid;
    p += 2;
    compress = ++piece;
  }
  while (p < n) {
    if (piece == 8) return kInvalid;
    if (input[p] == ':') {
      if (compress != -1) return kInvalid;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < n && HexValue(input[p]) >= 0) {
      value = value * 16 + static_cast<unsigned>(HexValue(input[p]));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return kInvalid;
      // The digits were read as hex and are read again as decimal. The address needs two pieces,
      // so piece may be at most 6.
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return kInvalid;
      int numbers_seen = 0;
      while (p < n) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (input[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return kInvalid;
          }
        }
        if (!IsAsciiDigit(at(p))) return kInvalid;
        while (IsAsciiDigit(at(p))) {
          const int number = input[p] - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return kInvalid;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return kInvalid;
          ++p;
        }
        // Two decimal bytes share a piece: 192 then 168 gives 0xc0a8, which is why piece advances
        // after the second and fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return kInvalid;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (p >= n) return kInvalid;
    } else if (p < n) {
      return kInvalid;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces stored after the "::" to the end, last one first, leaving zeros in the gap.
    // For "1::2", piece is 3 and compress 2, so one swap puts 2 into address[7].
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return kInvalid;
  }

  // Serialise, compressing the first longest run of two or more zero pieces.
  int best = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.clear();
  out.push_back('[');
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // A run at the start needs both colons here; a later run follows a piece that has already
      // written the first.
      if (i == 0) out.push_back(':');
      out.push_back(':');
      i += best_length - 1;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (v >> shift) & 0xf;
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return nullptr;
}

// An all-ASCII domain only needs lower-casing: browsers let even malformed "xn--" labels through.
bool IsAscii(std::string_view domain) {
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

const char* ParseHost(std::string_view input, bool special, std::string& out, HostKind& kind) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return "unclosed IPv6 address";
    kind = HostKind::kIPv6;
    return ParseIPv6(input.substr(1, input.size() - 2), out);
  }
  if (!special) {
    for (char c : input) {
      if (kForbiddenHostTable[static_cast<unsigned char>(c)]) return "invalid host character";
    }
    out.clear();
    AppendEncoded(input, kC0ControlSet, out);
    kind = out.empty() ? HostKind::kEmpty : HostKind::kOpaque;
    return nullptr;
  }

  const bool has_percent = input.find('%') != std::string_view::npos;
  std::string decoded;
  if (has_percent) decoded = PercentDecode(input);
  const std::string_view domain = has_percent ? std::string_view(decoded) : input;

  if (!IsAscii(domain)) {
    if (!DomainToAscii(domain, out)) return "invalid domain";
  } else {
    out.resize(domain.size());
    for (std::size_t i = 0; i < domain.size(); ++i) out[i] = AsciiLower(domain[i]);
  }
  if (out.empty()) return "invalid domain";
  // Checking the result instead of the input catches characters that decoding or mapping brought
  // in, such as the space from "exa%20mple".
  for (char c : out) {
    if (kForbiddenDomainTable[static_cast<unsigned char>(c)]) return "invalid domain character";
  }
  if (EndsInANumber(out)) {
    kind = HostKind::kIPv4;
    const std::string domain_text = out;
    return ParseIPv4(domain_text, out);
  }
  kind = HostKind::kDomain;
  return nullptr;
}

}  // namespace url::detail
