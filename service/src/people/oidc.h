// The OpenID Connect code exchange with the identity provider (authorisation code + PKCE).
#pragma once

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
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

// The provider's discovery document, kept for the configured life once read, so that sign-ins
// (which anyone may begin) do not each send a request to the provider.
class DiscoveryCache {
 public:
  using Clock = std::chrono::steady_clock;
  // The kept document of this issuer while it lives.
  std::optional<nlohmann::json> get(const std::string& issuer, Clock::duration life,
                                    Clock::time_point now = Clock::now()) const;
  void put(const std::string& issuer, nlohmann::json document,
           Clock::time_point now = Clock::now());

 private:
  mutable std::mutex mutex_;
  std::string issuer_;
  nlohmann::json document_;
  std::optional<Clock::time_point> read_at_;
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
// The discovery document comes from `cache` while it keeps one (null: always from the provider).
OidcIdentity exchange_code(const ServiceConfig& config, const std::string& code,
                           const std::string& verifier, const std::string& redirect_uri,
                           DiscoveryCache* cache = nullptr);

// The provider's authorisation endpoint from its discovery document, without any query of its
// own. Failures are HttpErrors as above; an endpoint that is not a secure address is refused.
std::string authorization_endpoint(const ServiceConfig& config, DiscoveryCache* cache = nullptr);

// The user for a provider identity: by subject, else by e-mail address (then linked), else new.
std::string find_or_create_identity_user(Db& db, const OidcIdentity& who);

}  // namespace tarvel
