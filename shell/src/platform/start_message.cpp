/*
 * Joins a start message into one run of bytes and splits it again, with a separator between parts
 * and none after the last.
 */
#include "platform/start_message.h"

#include <utility>

namespace platform {

std::string EncodeStartMessage(const StartMessage& message) {
  std::string bytes = message.working_folder;
  for (const auto& argument : message.arguments) {
    bytes.push_back('\0');
    bytes += argument;
  }
  return bytes;
}

std::optional<StartMessage> DecodeStartMessage(std::uint32_t kind, std::string_view bytes) {
  char separator = 0;
  if (kind == kStartMessageKind) {
    separator = '\0';
  } else if (kind == kStartMessageKindPiped) {
    separator = '|';
  } else {
    return std::nullopt;
  }
  StartMessage message;
  bool first = true;
  std::size_t start = 0;
  // Empty parts are kept: "/w" and a final separator give the folder "/w" and one empty argument,
  // while empty input gives an empty folder and no arguments.
  while (true) {
    const std::size_t end = bytes.find(separator, start);
    std::string part(bytes.substr(start, end == std::string_view::npos ? end : end - start));
    if (first) {
      message.working_folder = std::move(part);
      first = false;
    } else {
      message.arguments.push_back(std::move(part));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return message;
}

}  // namespace platform
