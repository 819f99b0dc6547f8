// For tests: a stand-in identity provider on 127.0.0.1, over plain http or over https with a
// certificate made for the test. It serves discovery, an authorisation endpoint that sends the
// browser straight back with a code, and token and userinfo endpoints; a code it handed out
// is exchanged only with the verifier that matches its PKCE challenge.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace tarvel::testing {

// A self-signed certificate for 127.0.0.1 and its key, as PEM files in a folder of their own
// (removed with it).
class TestCertificate {
 public:
  TestCertificate();
  ~TestCertificate();
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  const std::string& cert_path() const { return cert_path_; }
  const std::string& key_path() const { return key_path_; }

 private:
  std::string dir_;
  std::string cert_path_;
  std::string key_path_;
};

class StandInProvider {
 public:
  // Plain http, or https with this certificate.
  explicit StandInProvider(const TestCertificate* tls = nullptr);
  ~StandInProvider();
  StandInProvider(const StandInProvider&) = delete;
  StandInProvider& operator=(const StandInProvider&) = delete;

  // Discovery names this token and userinfo endpoint (the authorisation endpoint stays ours).
  void set_endpoints(const std::string& token, const std::string& userinfo);
  void set_discovery(const std::string& text);
  void set_userinfo(nlohmann::json info);
  // While held, token answers wait until released (bounded, so a failing test ends).
  void hold_answers(bool hold);
  // Every code is refused with this description (none when empty).
  void refuse_codes(const std::string& description);

  int token_calls();
  int discovery_calls();
  httplib::Params last_token_form();
  // The query of the last visit to the authorisation endpoint.
  httplib::Params last_authorize_query();

  const std::string& origin() const { return origin_; }
  int port() const { return port_; }

 private:
  struct Grant {
    std::string challenge;
    std::string redirect_uri;
  };

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string origin_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool holding_ = false;
  std::string discovery_;
  nlohmann::json userinfo_ = nlohmann::json::object();
  std::string refusal_;
  int token_calls_ = 0;
  int discovery_calls_ = 0;
  int codes_given_ = 0;
  httplib::Params last_token_form_;
  httplib::Params last_authorize_query_;
  // Codes handed out by the authorisation endpoint, with what they were asked with.
  std::map<std::string, Grant> grants_;
  std::set<std::string> access_tokens_;
};

// The query parameters of an address, in order.
std::vector<std::pair<std::string, std::string>> query_of(const std::string& url);
// The value of one of them ("" when absent).
std::string query_param(const std::string& url, const std::string& name);

}  // namespace tarvel::testing
