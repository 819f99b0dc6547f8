// The content security policy sent with the client's HTML files.
#include <string>
#include <string_view>

#include "app_settings.h"
#include "assets.h"

namespace assets {

// Sources keep the parameter order and are copied as given, so one argument may hold several
// separated by spaces. An empty one adds nothing, not even its space.
std::string configured_policy(std::string_view bridge_sources, std::string_view service_origin,
                              std::string_view identity_origin) {
  std::string connect = "'self'";
  for (std::string_view source : {bridge_sources, service_origin, identity_origin}) {
    if (!source.empty()) connect.append(" ").append(source);
  }
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; font-src 'self'; connect-src " +
         connect + "; object-src 'none'";
}

std::string with_script_hashes(std::string_view policy,
                               std::span<const std::string_view> script_hashes) {
  std::string result;
  std::size_t start = 0;
  // "<=" also visits the empty piece after a closing ";". With end at policy.size(), start becomes
  // size + 1 and the loop ends.
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    const std::string_view directive = policy.substr(start, end - start);
    result.append(directive);
    const std::size_t name_start = directive.find_first_not_of(' ');
    // Compares the whole name, so script-src-elem takes no hashes. For a bare "script-src", find()
    // gives npos and substr() cuts the length to what is left.
    if (name_start != std::string_view::npos &&
        directive.substr(name_start, directive.find(' ', name_start) - name_start) ==
            "script-src") {
      for (std::string_view hash : script_hashes) result.append(" ").append(hash);
    }
    // A ";" goes back just where one was read, so an empty hash list returns the policy unchanged.
    if (end < policy.size()) result.push_back(';');
    start = end + 1;
  }
  return result;
}

std::string policy_header(std::span<const std::string_view> script_hashes) {
  return with_script_hashes(
      configured_policy(app_settings::kBridgeConnectSources, app_settings::kServiceOrigin,
                        app_settings::kIdentityOrigin),
      script_hashes);
}

}  // namespace assets
