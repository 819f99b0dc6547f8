/*
 * Copies the build-time settings into one context and refuses an application identifier that is
 * empty or has characters outside letters, digits, dot, hyphen and underscore.
 */
#include "app_context.h"

#include <stdexcept>

#include "app_settings.h"

namespace shell {

AppContext BuildAppContext() {
  AppContext context{
      .product_name = app_settings::kProductName,
      .version = app_settings::kVersion,
      .app_id = app_settings::kApplicationIdentifier,
      .service_origin = app_settings::kServiceOrigin,
      .identity_host = app_settings::kIdentityHost,
      .maker_domain = app_settings::kMakerDomain,
      .identity_origin = app_settings::kIdentityOrigin,
  };
  // The identifier names files and sockets; it must be a plain reverse-domain name.
  if (context.app_id.empty() ||
      context.app_id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "0123456789.-_") != std::string::npos) {
    // For example, "org.example.app" passes, while "org/example" stops here, before a slash could
    // end up in a file name.
    throw std::runtime_error("the application identifier is not a reverse-domain name");
  }
  return context;
}

}  // namespace shell
