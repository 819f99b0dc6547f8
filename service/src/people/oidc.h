// The OpenID Connect code exchange with the identity provider (authorisation code + PKCE).
#pragma once

#include <string>

#include "base/config.h"
#include "store/db.h"

namespace tarvel {

struct OidcIdentity {
  std::string subject;
  std::string email;
  std::string name;
  bool email_verified = false;
};

// Splits "https://host:port/path" into its origin and path; false for anything else.
bool split_url(const std::string& url, std::string& origin, std::string& path);

// An address the service may send a code or token to: https, or http to a literal loopback
// name (a stand-in provider in tests and development).
bool is_secure_address(const std::string& url);

// Exchanges the code at the issuer's token endpoint and reads who signed in from its userinfo
// endpoint. Every https call checks the provider's certificate, against the authorities in
// `config.identity_ca_file` when it names any. Failures are HttpErrors with a message for the user;
// endpoints that are not secure addresses are refused before anything is sent to them.
OidcIdentity exchange_code(const ServiceConfig& config, const std::string& code,
                           const std::string& verifier, const std::string& redirect_uri);

// The provider's authorisation endpoint from its discovery document, without any query of its
// own. Failures are HttpErrors as above; an endpoint that is not a secure address is refused.
std::string authorization_endpoint(const ServiceConfig& config);

// The user for a provider identity: by subject, else by e-mail address (then linked), else new.
std::string find_or_create_identity_user(Db& db, const OidcIdentity& who);

}  // namespace tarvel
