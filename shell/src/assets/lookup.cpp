// Finding the packaged file for a request path on the app-local origin.
#include <unicode/ustring.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "assets.h"

namespace assets {
namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit, which percent_decode uses to leave a
// broken escape alone.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `bytes` as UTF-8, each ill-formed sequence becoming U+FFFD, and writes it back as UTF-8.
std::string valid_utf8(const std::string& bytes) {
  if (bytes.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  // This first pass has no buffer and only counts the UTF-16 units, so the overflow status is the
  // expected result and not a failure.
  u_strFromUTF8WithSub(nullptr, 0, &units, bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD,
                       nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::vector<UChar> text(static_cast<std::size_t>(units) + 1);
  // ICU functions do nothing when handed a failed status, so the overflow from the counting pass
  // must be cleared first.
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &units, bytes.data(),
                       static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  // Every UTF-16 unit takes at most three UTF-8 bytes.
  std::string out(static_cast<std::size_t>(units) * 3 + 1, '\0');
  int32_t length = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(), units, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace

// A binary search, so `table.files` must be sorted by key in byte order. lower_bound gives the
// first key not less than `key`, which still has to be compared for equality.
const PackedFile* find_key(const Table& table, std::string_view key) {
  auto it =
      std::lower_bound(table.files.begin(), table.files.end(), key,
                       [](const PackedFile& file, std::string_view k) { return file.key < k; });
  return it != table.files.end() && it->key == key ? &*it : nullptr;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "%2" the index i + 2 equals the size, so the
    // percent sign is copied as it is. "%2D" becomes 2 * 16 + 13 = 45, a hyphen.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  // UTF-8 is checked only once all bytes are collected, because one character may span several
  // escapes.
  return valid_utf8(bytes);
}

std::string requested_name(std::string_view request_path) {
  // The cut comes before decoding, so an escaped "%3F" stays part of the name instead of starting
  // a query.
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.empty()) return "index.html";
  return decoded.substr(1);
}

const PackedFile* find_file(const Table& table, std::string_view request_path) {
  const std::string name = requested_name(request_path);
  // "/settings" is tried as "/settings", "/settings.html" and "/settings/index.html" before
  // "/index.html" answers, which lets the client handle its own routes.
  for (const std::string& key :
       {"/" + name, "/" + name + ".html", "/" + name + "/index.html", std::string("/index.html")}) {
    if (const PackedFile* file = find_key(table, key)) return file;
  }
  return nullptr;
}

}  // namespace assets
