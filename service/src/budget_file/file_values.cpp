/*
 * Converts a column's value between the database's variant and JSON. Going out, the type the value
 * holds decides the result, and the column's kind matters only for bytes. Coming in, the column's
 * kind decides, and a mismatch gives nothing, so the caller chooses how to report it. Null passes
 * both ways whatever the kind.
 */
#include "budget_file/file_values.h"

#include <openssl/evp.h>

namespace tarvel {

using nlohmann::json;
using Kind = store::BudgetColumn::Kind;

json file_value(const store::BudgetColumn& column, const DbValue& value) {
  if (std::holds_alternative<std::nullptr_t>(value)) return nullptr;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (const auto* r = std::get_if<double>(&value)) return *r;
  const auto& text = std::get<std::string>(value);
  // Bytes and text both arrive as std::string, so only the kind tells them apart; raw bytes may
  // not be valid UTF-8, which JSON strings need.
  if (column.kind == Kind::kBytes) return to_base64(text);
  return text;
}

std::optional<DbValue> stored_value(const store::BudgetColumn& column, const json& value) {
  if (value.is_null()) return DbValue{nullptr};
  switch (column.kind) {
    case Kind::kInteger:
      if (value.is_number_integer()) return DbValue{value.get<std::int64_t>()};
      return std::nullopt;
    case Kind::kReal:
      // A whole number such as 2 is accepted too and becomes 2.0, whereas an integer column
      // refuses 2.0.
      if (value.is_number()) return DbValue{value.get<double>()};
      return std::nullopt;
    case Kind::kBytes: {
      if (!value.is_string()) return std::nullopt;
      auto bytes = from_base64(value.get<std::string>());
      if (!bytes) return std::nullopt;
      return DbValue{std::move(*bytes)};
    }
    default:
      if (value.is_string()) return DbValue{value.get<std::string>()};
      return std::nullopt;
  }
}

std::string to_base64(const std::string& bytes) {
  // Four characters for each started group of three bytes: 4 bytes give 4 * ((4 + 2) / 3) = 8.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> from_base64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(3 * (text.size() / 4), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // The decoder counts the padding's bytes as zeros.
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  // For "QQ==" the decoder answers 3; less the two padding signs, one byte is left.
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

}  // namespace tarvel
