/*
 * Turns a request body into a JSON object and reads typed fields out of it, throwing an HTTP error
 * at the first thing that doesn't fit. parse_object checks size, encoding, syntax and shape in
 * that order, and the field readers work on the object it returns. The optional readers hold the
 * type and range checks; the required ones call them and add only the refusal of an absent field.
 * Outside nullable_text, a field set to null is not absent: it fails the type check. Nothing here
 * keeps state between calls.
 */
#include "http/json_body.h"

#include <cmath>
#include <limits>

#include "base/dates.h"
#include "http/http_error.h"

namespace tarvel {

namespace {
std::string quoted(const char* field) { return std::string("`") + field + "`"; }

// The length of the UTF-8 sequence that starts at text[i], or 0 when it is not a valid one.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  // Plain char may be signed, which would turn bytes from 0x80 up into negative numbers and break
  // the range tests below.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xbf;  // the allowed range of the second byte
  // 0x80 to 0xbf can't start a character, and 0xc0 and 0xc1 could start only overlong forms, so
  // they end at the 0 below, as does 0xf5 and above.
  if (lead >= 0xc2 && lead <= 0xdf) {
    n = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    n = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    n = 4;
    // F0 90 80 80 is U+10000, the first character that needs four bytes, so a smaller second byte
    // would be overlong.
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // Must come before the bytes after the lead are read, since string_view's [] checks no bounds. A
  // lone 0xc3 at the end needs 2 bytes where 1 is left, so it is invalid.
  if (i + n > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
  }
  return n;
}

// Expects text already known to be UTF-8, as the count relies on it. A text of exactly max_chars
// passes.
void check_length(const std::string& text, const char* field, std::size_t max_chars) {
  if (utf8_length(text) > max_chars) {
    throw bad_request(quoted(field) + " is too long: at most " + std::to_string(max_chars) +
                      " characters.");
  }
}
}  // namespace

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  // Continuation bytes have 10 as their top two bits, so counting the others counts lead bytes: C3
  // A9 adds 1, then 0.
  for (unsigned char c : text) count += (c & 0xc0) != 0x80;
  return count;
}

std::string utf8_prefix(std::string_view text, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t chars = 0; i < text.size() && chars < max_chars; ++chars) {
    std::size_t n = sequence_length(text, i);
    if (n == 0) break;  // invalid from here on: keep only the valid part
    i += n;
  }
  return std::string(text.substr(0, i));
}

json parse_object(std::string_view body) {
  // The size test comes first, so an oversized body is refused without being scanned or parsed.
  // Exactly kMaxJsonBody bytes still pass.
  if (body.size() > kMaxJsonBody) throw HttpError(413, "The request is too large.");
  if (!is_utf8(body)) throw bad_request("The request holds text that isn't valid UTF-8.");
  // The parser would reject blank input as a syntax error, so it has to be caught before the
  // parse.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return json::object();
  json value = json::parse(body, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, bad syntax comes back as a discarded value. That is not an object either,
  // so testing it second would give the wrong message.
  if (value.is_discarded()) throw bad_request("The request isn't valid JSON.");
  if (!value.is_object()) throw bad_request("The request must be a JSON object.");
  return value;
}

// A field set to null counts as present here.
bool has(const json& body, const char* field) { return body.contains(field); }

std::optional<std::string> optional_text(const json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end()) return std::nullopt;
  if (!it->is_string()) throw bad_request(quoted(field) + " must be text.");
  auto text = it->get<std::string>();
  // Bodies are checked whole, but a field may come from elsewhere (a file's JSON, a test).
  if (!is_utf8(text)) throw bad_request(quoted(field) + " isn't valid UTF-8 text.");
  return text;
}

std::optional<std::string> optional_text(const json& body, const char* field,
                                         std::size_t max_chars) {
  auto value = optional_text(body, field);
  if (value) check_length(*value, field, max_chars);
  return value;
}

std::string required_text(const json& body, const char* field) {
  auto value = optional_text(body, field);
  // Only absence is refused: an empty string is a value and is returned.
  if (!value) throw bad_request(quoted(field) + " is missing.");
  return *value;
}

std::string required_text(const json& body, const char* field, std::size_t max_chars) {
  std::string value = required_text(body, field);
  check_length(value, field, max_chars);
  return value;
}

std::optional<std::optional<std::string>> nullable_text(const json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end()) return std::nullopt;
  // The inner optional has to be built explicitly. Returning std::nullopt would empty the outer
  // one, and a request to clear the field would read as the field being absent.
  if (it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) throw bad_request(quoted(field) + " must be text or null.");
  auto text = it->get<std::string>();
  if (!is_utf8(text)) throw bad_request(quoted(field) + " isn't valid UTF-8 text.");
  if (text.empty()) return std::optional<std::string>();
  return std::optional<std::string>(text);
}

std::optional<std::int64_t> optional_integer(const json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end()) return std::nullopt;
  // The library's is_number_integer is true for unsigned numbers too, so this case must be tested
  // first.
  if (it->is_number_unsigned()) {
    // Read as signed, 18446744073709551615 would become -1.
    auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw bad_request(quoted(field) + " is too large a number.");
    }
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    // Below 9e15 a double holds whole numbers exactly (the limit is 2^53, about 9.007e15), so the
    // cast loses nothing. The parser also yields a double for integers too large for 64 bits; they
    // fail this bound and are refused.
    double v = it->get<double>();
    // 1250.0 is still a whole number of pence; 12.5 is not.
    if (std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 9e15) {
      return static_cast<std::int64_t>(v);
    }
  }
  throw bad_request(quoted(field) + " must be a whole number.");
}

std::int64_t required_integer(const json& body, const char* field) {
  auto value = optional_integer(body, field);
  if (!value) throw bad_request(quoted(field) + " is missing.");
  return *value;
}

std::optional<bool> optional_bool(const json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end()) return std::nullopt;
  if (!it->is_boolean()) throw bad_request(quoted(field) + " must be true or false.");
  return it->get<bool>();
}

std::optional<std::int64_t> optional_pence(const json& body, const char* field) {
  auto value = optional_integer(body, field);
  // Testing both ends avoids taking an absolute value, which overflows for the smallest 64-bit
  // integer. Exactly kMaxPence passes with either sign.
  if (value && (*value > kMaxPence || *value < -kMaxPence)) {
    throw bad_request(quoted(field) + " is too large an amount.");
  }
  return value;
}

std::int64_t required_pence(const json& body, const char* field) {
  auto value = optional_pence(body, field);
  if (!value) throw bad_request(quoted(field) + " is missing.");
  return *value;
}

bool required_bool(const json& body, const char* field) {
  auto value = optional_bool(body, field);
  // Tests whether the field was there, not its value, so false is accepted.
  if (!value) throw bad_request(quoted(field) + " is missing.");
  return *value;
}

std::optional<double> optional_number(const json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end()) return std::nullopt;
  if (!it->is_number()) throw bad_request(quoted(field) + " must be a number.");
  // Whole numbers are converted as well: 3 reads as 3.0, and integers beyond 2^53 may be rounded.
  return it->get<double>();
}

std::optional<std::string> optional_date(const json& body, const char* field) {
  auto text = optional_text(body, field);
  // Only an absent field skips the date check; an empty string goes through it.
  if (text && !is_date(*text)) {
    throw bad_request(quoted(field) + " must be a date written YYYY-MM-DD.");
  }
  return text;
}

std::string required_date(const json& body, const char* field) {
  auto value = optional_date(body, field);
  if (!value) throw bad_request(quoted(field) + " is missing.");
  return *value;
}

}  // namespace tarvel
