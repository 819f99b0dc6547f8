/*
 * Appends JSON to one string, with a single flag, need_comma_, deciding where commas go. Values,
 * keys and opening brackets first pass through separate(). Nesting is not tracked, so the caller
 * must pair each begin with its end and write a key before each value in an object.
 */
#include "http/json_writer.h"

#include <utility>

namespace tarvel {

namespace {

// Text of plain ASCII is escaped here; anything else goes through the library, which also
// refuses text that is not UTF-8, as a tree's dump() would.
void append_string(std::string& out, std::string_view text) {
  // Scans the whole text before writing any of it, so when the library throws on bad UTF-8 no part
  // of the text has been added.
  for (unsigned char c : text) {
    if (c >= 0x80) {
      out += nlohmann::json(std::string(text)).dump();
      return;
    }
  }
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace

void JsonWriter::separate() {
  if (need_comma_) out_ += ',';
  // In [1,2] the first value finds the flag cleared by the bracket and sets it; the second finds
  // it set and writes the comma.
  need_comma_ = true;
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_ += '{';
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  // After an empty object the flag is still false from the opening, so it must be set for the next
  // sibling to get its comma.
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  out_ += '[';
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  append_string(out_, name);
  out_ += ':';
  // Keeps the value's own separate() call from putting a comma after the colon.
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  separate();
  append_string(out_, text);
  return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number) {
  separate();
  out_ += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::value(double number) {
  separate();
  // The library's number format keeps 1.0 as 1.0 and writes null for NaN and infinities.
  out_ += nlohmann::json(number).dump();
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  separate();
  out_ += flag ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::value(std::nullptr_t) {
  separate();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::value(const nlohmann::json& tree) {
  separate();
  out_ += tree.dump();
  return *this;
}

JsonWriter& JsonWriter::value(const std::optional<std::string>& text) {
  return text ? value(std::string_view(*text)) : value(nullptr);
}

JsonWriter& JsonWriter::value(const std::optional<double>& number) {
  return number ? value(*number) : value(nullptr);
}

JsonWriter& JsonWriter::written(std::string_view json_text) {
  separate();
  // Must be one complete JSON value, since it is not parsed here.
  out_ += json_text;
  return *this;
}

std::string JsonWriter::take() {
  // Otherwise a writer used again would start its next text with a comma.
  need_comma_ = false;
  return std::exchange(out_, std::string());
}

}  // namespace tarvel
