/*
 * Turns a navigation address into a load-or-refuse answer by parsing it and testing the scheme
 * before the host, with the opener called only on the way to false.
 */
#include "navigation/main_policy.h"

#include "navigation/outside.h"
#include "url.h"

namespace navigation {

bool DecideMainNavigation(platform::Opener& opener, const std::string& address) {
  const url::ParseResult parsed = url::parse(address);
  if (!parsed) return false;
  const url::Url& target = *parsed.url;
  const std::string_view scheme = target.scheme();

  if (scheme == platform::kAppScheme || scheme == "about" || scheme == "data" || scheme == "blob") {
    return true;
  }
  const bool web = scheme == "http" || scheme == "https";
  // Only the name "localhost" (any port, any path): 127.0.0.1 is somebody else's server.
  if (web &&
      (target.hostname_view() == "localhost" || target.hostname_view() == platform::kAppHost)) {
    return true;
  }
  if (IsOutsideScheme(scheme)) (void)opener.open(target.href());
  return false;
}

platform::NavigationHandler MainNavigationPolicy(platform::Opener& opener) {
  // Captured by reference: the opener must outlive the handler.
  return [&opener](const std::string& address) { return DecideMainNavigation(opener, address); };
}

}  // namespace navigation
