// The message a second start sends to the first copy, the same bytes on every system: the
// working folder, then for each argument (the program path first) a zero byte and the argument.
// Kind 1543 separates the parts with zero bytes; the older kind 1542 with "|".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/services.h"

namespace platform {

inline constexpr std::uint32_t kStartMessageKind = 1543;
inline constexpr std::uint32_t kStartMessageKindPiped = 1542;

std::string EncodeStartMessage(const StartMessage& message);
// Null for an unknown kind.
std::optional<StartMessage> DecodeStartMessage(std::uint32_t kind, std::string_view bytes);

}  // namespace platform
