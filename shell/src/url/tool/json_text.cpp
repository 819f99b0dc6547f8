#include "json_text.h"

namespace url::tool {
namespace {

// The value of a "\uXXXX" escape starting at json[i], or -1 when there is none.
long EscapeAt(std::string_view json, std::size_t i) {
  if (i + 6 > json.size() || json[i] != '\\' || json[i + 1] != 'u') return -1;
  long value = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const char c = json[k];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool IsHigh(long v) { return v >= 0xd800 && v <= 0xdbff; }
bool IsLow(long v) { return v >= 0xdc00 && v <= 0xdfff; }

}  // namespace

std::string ReplaceLoneSurrogateEscapes(std::string_view json) {
  if (json.find("\\u") == std::string_view::npos) return std::string(json);
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    if (json[i] != '\\' || i + 1 >= json.size()) {
      out.push_back(json[i++]);
      continue;
    }
    const long value = EscapeAt(json, i);
    if (value < 0) {
      out.append(json.substr(i, 2));  // any other escape, "\\" included, stays as it is
      i += 2;
      continue;
    }
    if (IsHigh(value) && IsLow(EscapeAt(json, i + 6))) {
      out.append(json.substr(i, 12));
      i += 12;
    } else if (IsHigh(value) || IsLow(value)) {
      out.append("\\ufffd");
      i += 6;
    } else {
      out.append(json.substr(i, 6));
      i += 6;
    }
  }
  return out;
}

}  // namespace url::tool
