/*
 * Answers one JSON request line with one JSON line: the base, when given, is parsed first, then
 * the input against it, and the result's getters are listed. A malformed request, a bad base and a
 * failed parse each end in an object holding just a failure message.
 */
#include "answer.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "json_text.h"
#include "url.h"

namespace url::tool {
namespace {

nlohmann::ordered_json Describe(const Url& u) {
  return {{"href", u.href()},         {"protocol", u.protocol()}, {"username", u.username()},
          {"password", u.password()}, {"host", u.host()},         {"hostname", u.hostname()},
          {"port", u.port()},         {"pathname", u.pathname()}, {"search", u.search()},
          {"hash", u.hash()},         {"origin", u.origin()}};
}

nlohmann::ordered_json Failure(const char* message) { return {{"failure", message}}; }

nlohmann::ordered_json Answer(std::string_view line) {
  // Without exceptions, malformed text yields a discarded value, which is_object() rejects below.
  const auto request =
      nlohmann::json::parse(ReplaceLoneSurrogateEscapes(line), nullptr, /*allow_exceptions=*/false);
  // contains() must run before the lookup, because operator[] on a const object requires the key
  // to exist.
  if (!request.is_object() || !request.contains("input") || !request["input"].is_string()) {
    return Failure("invalid request");
  }
  std::optional<Url> base;
  if (request.contains("base") && !request["base"].is_null()) {
    if (!request["base"].is_string()) return Failure("invalid request");
    ParseResult parsed_base = parse(request["base"].get_ref<const std::string&>());
    if (!parsed_base) return Failure("invalid base URL");
    base = std::move(parsed_base.url);
  }
  const ParseResult result =
      parse(request["input"].get_ref<const std::string&>(), base ? &*base : nullptr);
  if (!result) return {{"failure", result.failure}};
  return Describe(*result.url);
}

}  // namespace

std::string AnswerLine(std::string_view line) {
  // Indent -1 keeps the answer on one line, and the replace handler writes U+FFFD for ill-formed
  // UTF-8 where the default would throw.
  return Answer(line).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace url::tool
