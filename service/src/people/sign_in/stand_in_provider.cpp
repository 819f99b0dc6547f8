/*
 * Plays an identity provider's side of the authorisation code flow from a real HTTP server running
 * on a thread of its own. A visit to /authorize records the challenge and redirect address under a
 * new code, /token checks them and issues an access token, and /userinfo answers only for tokens
 * issued that way. The handlers run on the server's worker threads while tests change the answers
 * and read the counters from theirs, so both go through one mutex. For https, a TestCertificate
 * must exist first, since the server is built from its PEM files.
 */
#include "people/sign_in/stand_in_provider.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "base/crypto.h"

namespace tarvel::testing {

using nlohmann::json;

namespace {

// Runs an OpenSSL PEM writer on a newly opened file. Those writers return 1 on success, and the
// file is closed before the result is judged so that a throw doesn't leak it.
void write_pem(const std::string& path, const std::function<int(FILE*)>& write) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) throw std::runtime_error("cannot write " + path);
  int ok = write(file);
  std::fclose(file);
  if (ok != 1) throw std::runtime_error("cannot write " + path);
}

}  // namespace

TestCertificate::TestCertificate() {
  // A writable array rather than a pointer to a literal, because mkdtemp replaces the X's in
  // place.
  char pattern[] = "/tmp/tarvel-test-certificate-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) throw std::runtime_error("mkdtemp failed");
  dir_ = made;
  cert_path_ = dir_ + "/cert.pem";
  key_path_ = dir_ + "/key.pem";

  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("cannot make a test certificate");
  // Each certificate its own serial number, so that two of them are never taken for one.
  static std::atomic<long> serial{static_cast<long>(::getpid()) << 16};
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions
  // such as the alternative names below.
  X509_set_version(cert, 2);
  // The counter starts from the process id shifted left by 16 bits, which keeps test processes
  // running side by side apart: process 5 starts at 327680 and its first certificate gets 327681.
  ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
  // Valid from an hour ago, so a small clock difference doesn't make it look not yet valid, until
  // a day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Stand-in provider"), -1, -1,
                             0);
  // Issuer and subject are the same and the certificate's own key signs it, so a client that
  // verifies has to be given this certificate as one it trusts.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // Clients check the host they connect to against these names. The IP entry is the one that
  // matches origin(), which uses 127.0.0.1.
  X509_EXTENSION* names =
      X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  // X509_add_ext stores a copy, so the extension made here is still ours to free.
  X509_add_ext(cert, names, -1);
  X509_EXTENSION_free(names);
  // Signed after every field is set, since the signature covers them; a later change would make it
  // invalid.
  X509_sign(cert, key, EVP_sha256());
  write_pem(cert_path_, [&](FILE* f) { return PEM_write_X509(f, cert); });
  write_pem(key_path_, [&](FILE* f) {
    return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
  X509_free(cert);
  EVP_PKEY_free(key);
}

TestCertificate::~TestCertificate() { std::filesystem::remove_all(dir_); }

// Handlers are registered before the server starts listening, so no request can arrive ahead of
// them. The certificate is needed only while the server is built; its pointer isn't kept.
StandInProvider::StandInProvider(const TestCertificate* tls) {
  if (tls) {
    server_ =
        std::make_unique<httplib::SSLServer>(tls->cert_path().c_str(), tls->key_path().c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // A held token request occupies a worker while it waits, so the pool is large enough for other
  // requests to be answered meanwhile. The server takes ownership of the pool.
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  server_->Get("/.well-known/openid-configuration", [this](const auto&, auto& res) {
    std::lock_guard guard(mutex_);
    ++discovery_calls_;
    res.set_content(discovery_, "application/json");
  });
  // The person signs in at once and is sent back with a code, as a provider would.
  server_->Get("/authorize", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard guard(mutex_);
    last_authorize_query_ = req.params;
    // Without an S256 challenge no code is given, so a sign-in that leaves PKCE out fails here and
    // not later at /token.
    if (req.get_param_value("code_challenge_method") != "S256" ||
        req.get_param_value("code_challenge").empty()) {
      res.status = 400;
      return;
    }
    std::string code = "code-" + std::to_string(++codes_given_);
    std::string redirect_uri = req.get_param_value("redirect_uri");
    grants_[code] = {req.get_param_value("code_challenge"), redirect_uri};
    res.set_redirect(redirect_uri + "?code=" + code +
                     "&state=" + httplib::detail::encode_query_param(req.get_param_value("state")));
  });
  server_->Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
    // A unique_lock, because the wait has to let go of the mutex; otherwise hold_answers could
    // never get in to release it.
    std::unique_lock guard(mutex_);
    released_.wait_for(guard, std::chrono::seconds(60), [this] { return !holding_; });
    // Counted after the wait, so a request that is still held doesn't show in token_calls() yet.
    ++token_calls_;
    last_token_form_ = req.params;
    const std::string code = req.get_param_value("code");
    auto refuse = [&](const std::string& description) {
      res.status = 400;
      res.set_content(json{{"error", "invalid_grant"}, {"error_description", description}}.dump(),
                      "application/json");
    };
    // Checked before the grant is looked up, so a refusal set by the test doesn't use the code up.
    if (!refusal_.empty()) return refuse(refusal_);
    if (auto grant = grants_.find(code); grant != grants_.end()) {
      // A code handed out here is good once, with the verifier of its challenge and the same
      // redirect address.
      Grant asked = grant->second;
      // The grant was copied out first because erasing destroys the map's own.
      grants_.erase(grant);
      // S256 in PKCE: the challenge is the base64url form of the verifier's SHA-256, so hashing
      // the verifier must give what /authorize was sent.
      if (sha256_base64url(req.get_param_value("code_verifier")) != asked.challenge) {
        return refuse("The code verifier doesn't match the challenge.");
      }
      if (req.get_param_value("redirect_uri") != asked.redirect_uri) {
        return refuse("The redirect address doesn't match.");
      }
    }
    // Derived from the code, so code-1 gives access-code-1 and a test can tell which exchange a
    // token came from.
    std::string access_token = "access-" + code;
    access_tokens_.insert(access_token);
    res.set_content(json{{"access_token", access_token}, {"token_type", "Bearer"}}.dump(),
                    "application/json");
  });
  server_->Get("/userinfo", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard guard(mutex_);
    const std::string header = req.get_header_value("Authorization");
    // The prefix test comes first, so substr(7), which skips "Bearer " with its space, runs only
    // on a header at least that long.
    if (header.rfind("Bearer ", 0) != 0 || !access_tokens_.count(header.substr(7))) {
      res.status = 401;
      return;
    }
    res.set_content(userinfo_.dump(), "application/json");
  });
  // The system picks a free port, so several providers can run at once. Binding comes before the
  // thread starts because the origin needs the port, and a failure can then throw with no thread
  // to join.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the stand-in provider cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  origin_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
  // Needs origin_, so it comes last. Until it has run, the discovery document is empty.
  set_endpoints(origin_ + "/token", origin_ + "/userinfo");
}

StandInProvider::~StandInProvider() {
  // Stopping makes the listening call return, so the join can finish before the members the
  // handlers use are destroyed. A token request still held delays this until it is released or its
  // 60 seconds are up.
  server_->stop();
  thread_.join();
}

// Rewrites the whole document, so it also replaces text given earlier to set_discovery.
void StandInProvider::set_endpoints(const std::string& token, const std::string& userinfo) {
  set_discovery(json{
      {"issuer", origin_},
      {"authorization_endpoint", origin_ + "/authorize"},
      {"token_endpoint", token},
      {"userinfo_endpoint",
       userinfo}}.dump());
}

// Served as it stands without being parsed, so a test can also hand out a malformed document.
void StandInProvider::set_discovery(const std::string& text) {
  std::lock_guard guard(mutex_);
  discovery_ = text;
}

void StandInProvider::set_userinfo(json info) {
  std::lock_guard guard(mutex_);
  userinfo_ = std::move(info);
}

void StandInProvider::hold_answers(bool hold) {
  std::lock_guard guard(mutex_);
  holding_ = hold;
  // Wakes every waiting token request; each checks holding_ again, so a call that sets the hold
  // just sends them back to waiting.
  released_.notify_all();
}

void StandInProvider::refuse_codes(const std::string& description) {
  std::lock_guard guard(mutex_);
  refusal_ = description;
}

int StandInProvider::discovery_calls() {
  std::lock_guard guard(mutex_);
  return discovery_calls_;
}

int StandInProvider::token_calls() {
  std::lock_guard guard(mutex_);
  return token_calls_;
}

httplib::Params StandInProvider::last_token_form() {
  std::lock_guard guard(mutex_);
  return last_token_form_;
}

httplib::Params StandInProvider::last_authorize_query() {
  std::lock_guard guard(mutex_);
  return last_authorize_query_;
}

std::vector<std::pair<std::string, std::string>> query_of(const std::string& url) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = url.find('?');
  if (start == std::string::npos) return out;
  std::string query =
      url.substr(start + 1, url.find('#') == std::string::npos ? std::string::npos
                                                               : url.find('#') - start - 1);
  std::size_t pos = 0;
  while (pos <= query.size()) {
    std::size_t end = query.find('&', pos);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(pos, end - pos);
    std::size_t eq = pair.find('=');
    if (!pair.empty()) {
      out.emplace_back(httplib::detail::decode_url(pair.substr(0, eq), true),
                       eq == std::string::npos
                           ? std::string()
                           : httplib::detail::decode_url(pair.substr(eq + 1), true));
    }
    // After the last pair end is query.size(), so this steps one past it and ends the loop.
    pos = end + 1;
  }
  return out;
}

// The first match wins when a name is repeated. An absent parameter and one with an empty value
// look the same to the caller.
std::string query_param(const std::string& url, const std::string& name) {
  for (const auto& [key, value] : query_of(url)) {
    if (key == name) return value;
  }
  return {};
}

}  // namespace tarvel::testing
