/*
 * Answers two bridge commands with JSON text, letting the library escape the version string.
 */
#include "commands/app_info.h"

#include <nlohmann/json.hpp>

namespace commands {

std::string AppInfo(std::string_view version) {
  return nlohmann::json{{"version", version}, {"platform", kPlatformName}}.dump();
}

std::string AppReady() { return "null"; }

}  // namespace commands
