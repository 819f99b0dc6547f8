/*
 * Parses an address and accepts it only as https on the identity host or below the maker domain,
 * answering the parser's normalised text.
 */
#include "signin/address_check.h"

#include "url.h"

namespace signin {

AddressCheck CheckSignInAddress(std::string_view text, std::string_view identity_host,
                                std::string_view maker_domain) {
  const url::ParseResult parsed = url::parse(text);
  if (!parsed) return AddressCheck{std::nullopt, parsed.failure};
  const url::Url& address = *parsed.url;
  if (address.scheme() != "https") return AddressCheck{std::nullopt, kNotTarvelId};

  // Hosts compare as the parser writes them (lower case); port, user, path and query are free.
  const std::string_view host = address.hostname_view();
  // The leading dot keeps eviltarvel.example out for tarvel.example: its last 15 characters are
  // ltarvel.example, not .tarvel.example. The bare domain, 14 characters, is too short to match.
  const std::string suffix = "." + std::string(maker_domain);
  const bool identity = !host.empty() && host == identity_host;
  const bool maker_subdomain = !maker_domain.empty() && host.size() > suffix.size() &&
                               host.substr(host.size() - suffix.size()) == suffix;
  if (address.host_kind() == url::HostKind::kNone || !(identity || maker_subdomain)) {
    return AddressCheck{std::nullopt, kNotTarvelId};
  }
  return AddressCheck{address.href(), {}};
}

}  // namespace signin
