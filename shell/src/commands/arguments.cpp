/*
 * Turns a bridge call's JSON text into typed values and stops at the first thing that doesn't fit.
 * ParseArguments() runs first and yields an object; the per-command readers then pull their
 * arguments out of it through ReadText() and ReadBytes(). Failures travel back as text in
 * Reading::error and name the command, with the argument where one is at fault. Arguments that no
 * reader asks for are ignored.
 */
#include "commands/arguments.h"

namespace commands {
namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string ArgumentError(std::string_view command, std::string_view name, std::string_view what) {
  return "invalid argument " + Quoted(name) + " of command " + std::string(command) + ": " +
         std::string(what);
}

}  // namespace

Reading<nlohmann::json> ParseArguments(std::string_view command, std::string_view args_json) {
  // No exceptions: a malformed text gives a discarded value. The parser takes a NUL character for
  // the end of the text, so one would let anything after it through; JSON never holds a raw one.
  nlohmann::json args = args_json.find('\0') == std::string_view::npos
                            ? nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false)
                            : nlohmann::json(nlohmann::json::value_t::discarded);
  // A discarded value is no object either, so malformed text and a valid "[]" share one error.
  if (!args.is_object()) {
    return Reading<nlohmann::json>::Fail("the arguments of command " + std::string(command) +
                                         " must be an object");
  }
  return Reading<nlohmann::json>::Ok(std::move(args));
}

Reading<std::string> ReadText(std::string_view command, const nlohmann::json& args,
                              std::string_view name) {
  // Names match exactly: {"URL": …} leaves "url" missing. A null is present, so it is mistyped,
  // not missing.
  const auto it = args.find(name);
  if (it == args.end()) {
    return Reading<std::string>::Fail(ArgumentError(command, name, "missing"));
  }
  if (!it->is_string()) {
    return Reading<std::string>::Fail(ArgumentError(command, name, "expected a text"));
  }
  return Reading<std::string>::Ok(it->get<std::string>());
}

Reading<std::vector<std::uint8_t>> ReadBytes(std::string_view command, const nlohmann::json& args,
                                             std::string_view name) {
  using Result = Reading<std::vector<std::uint8_t>>;
  const auto it = args.find(name);
  if (it == args.end()) return Result::Fail(ArgumentError(command, name, "missing"));
  constexpr std::string_view kExpected = "expected an array of integers from 0 to 255";
  if (!it->is_array()) return Result::Fail(ArgumentError(command, name, kExpected));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(it->size());
  for (const auto& element : *it) {
    // Only integers in range: 1.5, 1.0, -1, 256, texts and nulls are all refused.
    if (element.is_number_integer()) {
      // The library holds parsed non-negative integers as unsigned and negative ones as signed, so
      // the value is compared in its own type: 256 fails the first test, -1 the second.
      const bool in_range = element.is_number_unsigned() ? element.get<std::uint64_t>() <= 255
                                                         : element.get<std::int64_t>() >= 0 &&
                                                               element.get<std::int64_t>() <= 255;
      if (in_range) {
        bytes.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
        continue;
      }
    }
    // One bad element refuses the whole array, so [1, "2"] never yields a partial result.
    return Result::Fail(ArgumentError(command, name, kExpected));
  }
  return Result::Ok(std::move(bytes));
}

Reading<UrlArgs> ReadUrlArgs(std::string_view command, const nlohmann::json& args) {
  auto url = ReadText(command, args, "url");
  if (!url) return Reading<UrlArgs>::Fail(std::move(url.error));
  return Reading<UrlArgs>::Ok(UrlArgs{std::move(*url.value)});
}

Reading<SaveFileArgs> ReadSaveFileArgs(std::string_view command, const nlohmann::json& args) {
  auto name = ReadText(command, args, "name");
  // The name is read first, so a call lacking both arguments is told about the name.
  if (!name) return Reading<SaveFileArgs>::Fail(std::move(name.error));
  auto bytes = ReadBytes(command, args, "bytes");
  if (!bytes) return Reading<SaveFileArgs>::Fail(std::move(bytes.error));
  return Reading<SaveFileArgs>::Ok(SaveFileArgs{std::move(*name.value), std::move(*bytes.value)});
}

}  // namespace commands
