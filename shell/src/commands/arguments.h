// Reading a bridge call's arguments: the argument object as JSON text, and one reader per command
// that picks its named arguments and checks their types before the command runs.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace commands {

// A value read from the call, or the bridge's argument error for it.
template <typename T>
struct Reading {
  std::optional<T> value;
  std::string error;

  static Reading Ok(T v) { return Reading{std::move(v), {}}; }
  static Reading Fail(std::string message) { return Reading{std::nullopt, std::move(message)}; }
  explicit operator bool() const { return value.has_value(); }
};

// The call's argument object. Anything but a JSON object is refused.
Reading<nlohmann::json> ParseArguments(std::string_view command, std::string_view args_json);

// One named argument of the call's object.
Reading<std::string> ReadText(std::string_view command, const nlohmann::json& args,
                              std::string_view name);
Reading<std::vector<std::uint8_t>> ReadBytes(std::string_view command, const nlohmann::json& args,
                                             std::string_view name);

struct UrlArgs {
  std::string url;
};

struct SaveFileArgs {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// The readers of the commands that take arguments (app_info and app_ready take none).
Reading<UrlArgs> ReadUrlArgs(std::string_view command, const nlohmann::json& args);
Reading<SaveFileArgs> ReadSaveFileArgs(std::string_view command, const nlohmann::json& args);

}  // namespace commands
