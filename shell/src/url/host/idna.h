// Domain to ASCII: UTS #46 processing of a host name, as browsers apply it to URL hosts.
#pragma once

#include <string>
#include <string_view>

namespace url::detail {

// Converts a UTF-8 domain to its ASCII form with ICU's UTS #46 (nontransitional, bidi and joiner
// checks on, hyphen, STD3 and DNS length checks off). Returns false when the domain is invalid.
bool DomainToAscii(std::string_view domain, std::string& out);

}  // namespace url::detail
