// Host parsing: domains, IPv4 and IPv6 addresses and the opaque hosts of non-special URLs.
#pragma once

#include <string>
#include <string_view>

#include "url.h"

namespace url::detail {

// Parses input as a host and writes its serialisation to out. Returns nullptr on success,
// otherwise the failure message.
const char* ParseHost(std::string_view input, bool special, std::string& out, HostKind& kind);

}  // namespace url::detail
