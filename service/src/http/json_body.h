// Reading a JSON request body and its fields, with messages a person can act on.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel {

using nlohmann::json;

// The largest JSON body a call accepts; larger ones are answered 413.
inline constexpr std::size_t kMaxJsonBody = 1 << 20;

// Parses a request body that must be a JSON object. An empty body counts as {}. Text that is
// not valid UTF-8 is refused, so nothing stored can later break an answer.
json parse_object(std::string_view body);

// UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text);
// The number of characters (code points) of valid UTF-8 text.
std::size_t utf8_length(std::string_view text);
// At most `max_chars` characters of valid UTF-8 text, never cut inside one.
std::string utf8_prefix(std::string_view text, std::size_t max_chars);

// Field readers. "optional" readers answer nothing when the field is absent; a field present
// with the wrong type is a 400 naming the field. "nullable" readers also accept null.
bool has(const json& body, const char* field);
// Texts with a `max_chars` are refused when longer, with a message naming the limit.
std::string required_text(const json& body, const char* field);
std::string required_text(const json& body, const char* field, std::size_t max_chars);
std::optional<std::string> optional_text(const json& body, const char* field);
std::optional<std::string> optional_text(const json& body, const char* field,
                                         std::size_t max_chars);
// Absent: nothing; null or "": an engaged empty optional (clear); text: the text.
std::optional<std::optional<std::string>> nullable_text(const json& body, const char* field);
// Whole numbers must fit a signed 64-bit integer; larger ones are refused, never wrapped.
std::int64_t required_integer(const json& body, const char* field);
std::optional<std::int64_t> optional_integer(const json& body, const char* field);
std::optional<bool> optional_bool(const json& body, const char* field);
bool required_bool(const json& body, const char* field);
std::optional<double> optional_number(const json& body, const char* field);
// An amount of pence within +/- kMaxPence (ten billion pounds), so sums cannot overflow.
inline constexpr std::int64_t kMaxPence = 1'000'000'000'000;
std::int64_t required_pence(const json& body, const char* field);
std::optional<std::int64_t> optional_pence(const json& body, const char* field);
// A YYYY-MM-DD date; anything else is a 400.
std::string required_date(const json& body, const char* field);
std::optional<std::string> optional_date(const json& body, const char* field);

}  // namespace tarvel
