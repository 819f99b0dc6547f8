// Whether an authorisation address belongs to the identity provider.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace signin {

inline constexpr char kNotTarvelId[] = "That sign-in address isn't Tarvel ID.";

// The address parsed and written back as text when it is an https address on the identity host
// or on a sub-domain of the maker domain; otherwise the reason it is refused (the parser's own
// message for an unparsable text).
struct AddressCheck {
  std::optional<std::string> address;
  std::string failure;
};

AddressCheck CheckSignInAddress(std::string_view text, std::string_view identity_host,
                                std::string_view maker_domain);

}  // namespace signin
