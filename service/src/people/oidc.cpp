#include "people/oidc.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "base/dates.h"
#include "http/host_origin.h"
#include "http/http_error.h"
#include "store/people/people_store.h"

namespace tarvel {

namespace {

using nlohmann::json;

const char* kSignInFailed = "Sign-in didn't work. Please try again.";
const char* kInsecureProvider =
    "Sign-in with Tarvel ID isn't set up safely on this service: the identity provider's "
    "addresses must use https.";

// The origin and path of an endpoint, refused unless it is a secure address.
void secure_endpoint(const std::string& url, std::string& origin, std::string& path) {
  if (!split_url(url, origin, path)) throw HttpError(502, kSignInFailed);
  if (!is_secure_address(url)) throw HttpError(502, kInsecureProvider);
}

// Certificates are always checked: against the configured authorities, else the system's.
void set_up(httplib::Client& client, const ServiceConfig& config) {
  client.enable_server_certificate_verification(true);
  if (!config.identity_ca_file.empty()) client.set_ca_cert_path(config.identity_ca_file);
  client.set_connection_timeout(10);
  client.set_read_timeout(20);
}

json get_json(const ServiceConfig& config, const std::string& url,
              const httplib::Headers& headers) {
  std::string origin, path;
  secure_endpoint(url, origin, path);
  httplib::Client client(origin);
  set_up(client, config);
  auto result = client.Get(path, headers);
  if (!result || result->status != 200) throw HttpError(502, kSignInFailed);
  json value = json::parse(result->body, nullptr, false);
  if (!value.is_object()) throw HttpError(502, kSignInFailed);
  return value;
}

std::string text_of(const json& object, const char* field) {
  auto it = object.find(field);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// How long a discovery document is used before it is read again: the provider changes it
// rarely, and anyone may begin sign-ins, which should not each cost the provider a request.
constexpr std::chrono::minutes kDiscoveryLife{10};

// The kept document when there is one; else the provider's, which the caller keeps (remember)
// once it has found in it what it needs.
json discovery_document(const ServiceConfig& config, DiscoveryCache* cache) {
  if (cache) {
    if (auto kept = cache->get(config.issuer, kDiscoveryLife)) return *kept;
  }
  std::string issuer = config.issuer;
  if (!issuer.empty() && issuer.back() == '/') issuer.pop_back();
  return get_json(config, issuer + "/.well-known/openid-configuration", {});
}

void remember(const ServiceConfig& config, DiscoveryCache* cache, const json& document) {
  if (cache) cache->put(config.issuer, document);
}

}  // namespace

std::optional<json> DiscoveryCache::get(const std::string& issuer, Clock::duration life,
                                        Clock::time_point now) const {
  std::lock_guard guard(mutex_);
  if (!read_at_ || issuer != issuer_ || now - *read_at_ >= life) return std::nullopt;
  return document_;
}

void DiscoveryCache::put(const std::string& issuer, json document, Clock::time_point now) {
  std::lock_guard guard(mutex_);
  issuer_ = issuer;
  document_ = std::move(document);
  read_at_ = now;
}

bool split_url(const std::string& url, std::string& origin, std::string& path) {
  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return false;
  std::string scheme = url.substr(0, scheme_end);
  if (scheme != "https" && scheme != "http") return false;
  std::size_t path_start = url.find('/', scheme_end + 3);
  origin = url.substr(0, path_start);
  path = path_start == std::string::npos ? "/" : url.substr(path_start);
  return origin.size() > scheme_end + 3;
}

bool is_secure_address(const std::string& url) {
  std::string origin, path;
  if (!split_url(url, origin, path)) return false;
  if (origin.rfind("https://", 0) == 0) return true;
  // http only to a literal loopback name, so nothing leaves the machine in the clear.
  std::string authority = origin.substr(std::string("http://").size());
  std::string name;
  int port = -1;
  return split_host(authority, name, port) && is_loopback_name(name);
}

OidcIdentity exchange_code(const ServiceConfig& config, const std::string& code,
                           const std::string& verifier, const std::string& redirect_uri,
                           DiscoveryCache* cache) {
  json discovery = discovery_document(config, cache);
  std::string token_endpoint = text_of(discovery, "token_endpoint");
  std::string userinfo_endpoint = text_of(discovery, "userinfo_endpoint");
  if (token_endpoint.empty() || userinfo_endpoint.empty()) throw HttpError(502, kSignInFailed);
  // Both endpoints are judged before the code goes anywhere.
  std::string origin, path, userinfo_origin, userinfo_path;
  secure_endpoint(token_endpoint, origin, path);
  secure_endpoint(userinfo_endpoint, userinfo_origin, userinfo_path);
  remember(config, cache, discovery);

  httplib::Params form = {{"grant_type", "authorization_code"},
                          {"code", code},
                          {"redirect_uri", redirect_uri},
                          {"client_id", config.client_id},
                          {"code_verifier", verifier}};
  if (!config.client_secret.empty()) form.emplace("client_secret", config.client_secret);
  httplib::Client client(origin);
  set_up(client, config);
  auto result = client.Post(path, form);
  if (!result) throw HttpError(502, kSignInFailed);
  json answer = json::parse(result->body, nullptr, false);
  if (result->status != 200) {
    // The provider's refusal (an expired or reused code) is the user's to retry.
    std::string why = answer.is_object() ? text_of(answer, "error_description") : "";
    throw HttpError(401, why.empty() ? kSignInFailed : why);
  }
  std::string access_token = answer.is_object() ? text_of(answer, "access_token") : "";
  if (access_token.empty()) throw HttpError(502, kSignInFailed);

  // Who signed in comes from the provider itself, over its verified TLS connection.
  json info = get_json(config, userinfo_endpoint, {{"Authorization", "Bearer " + access_token}});
  OidcIdentity who{text_of(info, "sub"), text_of(info, "email"), text_of(info, "name"),
                   info.value("email_verified", false) == true};
  if (who.subject.empty()) throw HttpError(502, kSignInFailed);
  if (who.email.empty()) {
    throw HttpError(403, "Your Tarvel ID has no e-mail address. Add one and sign in again.");
  }
  return who;
}

std::string authorization_endpoint(const ServiceConfig& config, DiscoveryCache* cache) {
  json discovery = discovery_document(config, cache);
  std::string endpoint = text_of(discovery, "authorization_endpoint");
  std::string origin, path;
  secure_endpoint(endpoint, origin, path);
  remember(config, cache, discovery);
  // Only the sign-in's own parameters go with it.
  return endpoint.substr(0, endpoint.find_first_of("?#"));
}

std::string find_or_create_identity_user(Db& db, const OidcIdentity& who) {
  if (auto id = store::user_id_by_subject(db, who.subject)) return *id;
  if (auto known = store::user_by_email(db, who.email)) {
    // Only a provider-verified address may take over a person added here by e-mail.
    if (!who.email_verified || known->has_subject) {
      throw HttpError(409, "Another sign-in already uses this e-mail address.");
    }
    store::link_subject(db, known->id, who.subject, who.name);
    return known->id;
  }
  std::string id = new_id("u");
  store::insert_identity_user(db, id, who.email, who.name, who.subject, now_timestamp());
  return id;
}

}  // namespace tarvel
