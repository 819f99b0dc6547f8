/*
 * Filters addresses by their parsed scheme before they reach the opener, with the new-window
 * handler as a thin wrapper around the same check.
 */
#include "navigation/outside.h"

#include "url.h"

namespace navigation {

bool IsOutsideScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

void OpenOutside(platform::Opener& opener, const std::string& address) {
  const url::ParseResult parsed = url::parse(address);
  if (!parsed || !IsOutsideScheme(parsed.url->scheme())) return;
  (void)opener.open(address);
}

platform::NewWindowHandler OutsideNewWindows(platform::Opener& opener) {
  // The opener must outlive the returned handler.
  return [&opener](const std::string& address) { OpenOutside(opener, address); };
}

}  // namespace navigation
