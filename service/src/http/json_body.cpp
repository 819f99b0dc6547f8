#include "http/json_body.h"

#include <cmath>

#include "base/dates.h"
#include "http/http_error.h"

namespace tarvel {

namespace {
std::string quoted(const char* field) { return std::string("`") + field + "`"; }
}  // namespace

json parse_object(std::string_view body) {
  if (body.size() > kMaxJsonBody) throw HttpError(413, "The request is too large.");
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return json::object();
  json value = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) throw bad_request("The request isn't valid JSON.");
  if (!value.is_object()) throw bad_request("The request must be a JSON object.");
  return value;
}

bool has(const json& body, const char* field) { return body.contains(field); }

std::optional<std::string> optional_text(const json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end()) return std::nullopt;
  if (!it->is_string()) throw bad_request(quoted(field) + " must be text.");
  return it->get<std::string>();
}

std::string required_text(const json& body, const char* field) {
  auto value = optional_text(body, field);
  if (!value) throw bad_request(quoted(field) + " is missing.");
  return *value;
}

std::optional<std::optional<std::string>> nullable_text(const json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end()) return std::nullopt;
  if (it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) throw bad_request(quoted(field) + " must be text or null.");
  auto text = it->get<std::string>();
  if (text.empty()) return std::optional<std::string>();
  return std::optional<std::string>(text);
}

std::optional<std::int64_t> optional_integer(const json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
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
  if (!value) throw bad_request(quoted(field) + " is missing.");
  return *value;
}

std::optional<double> optional_number(const json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end()) return std::nullopt;
  if (!it->is_number()) throw bad_request(quoted(field) + " must be a number.");
  return it->get<double>();
}

std::optional<std::string> optional_date(const json& body, const char* field) {
  auto text = optional_text(body, field);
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
