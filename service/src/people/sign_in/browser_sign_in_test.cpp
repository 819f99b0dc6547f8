// Sign-in in a plain browser through the identity provider, against a stand-in provider: the
// whole round trip with its PKCE pair (over plain http on loopback, and over https with the
// provider's own certificate authority), the cookie that ties the callback to the browser
// that began it, and every way a callback is refused.
#include "people/sign_in/browser_sign_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <memory>

#include "base/crypto.h"
#include "people/auth.h"
#include "people/sign_in/stand_in_provider.h"
#include "store/db.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::query_of;
using testing::query_param;
using testing::StandInProvider;
using testing::TestCertificate;
using testing::TestService;

// The service derives a session's label from this header. The round trip expects "Chrome on Linux"
// for it, so the two must change together.
constexpr const char* kUserAgent = "Mozilla/5.0 (X11; Linux x86_64) Chrome/140.0";
// Kept as plain text. The table of refused callbacks escapes it before looking for it on the page,
// where the apostrophe is written as an entity.
constexpr const char* kDidNotMatch = "The sign-in didn't match. Please try again.";

// What the tests need of a browser: it keeps cookies (sending each only under its path) and
// does not follow redirects.
class Browser {
 public:
  // The 30 seconds outlast the 10 that the other client may wait while a callback is held at the
  // provider. The held callback therefore does not time out first.
  explicit Browser(int port) : client_("127.0.0.1", port), port_(port) {
    client_.set_read_timeout(30);
  }

  // Sends the cookies that fit the path and stores those in the answer, so consecutive calls act
  // as one browsing session. The result is empty when no answer came, and the cookies then stay as
  // they were.
  httplib::Result get(const std::string& path_and_query) {
    // Cookie paths are compared without the query. When there is no '?', find gives npos and
    // substr keeps the whole string.
    std::string path = path_and_query.substr(0, path_and_query.find('?'));
    std::string header;
    for (const auto& [name, cookie] : cookies_) {
      // A plain prefix test: a cookie with the path /auth goes along to /auth/callback but not to
      // /api/me, while one with the path / goes everywhere.
      if (path.rfind(cookie.path, 0) != 0) continue;
      header += (header.empty() ? "" : "; ") + name + "=" + cookie.value;
    }
    httplib::Headers headers = {{"User-Agent", kUserAgent}};
    if (!header.empty()) headers.emplace("Cookie", header);
    auto result = client_.Get(path_and_query, headers);
    if (result) keep_cookies(*result);
    return result;
  }

  // The address a redirect answer sends the browser to, as a path on this service when it is.
  std::string local(const std::string& location) const {
    const std::string own = "http://127.0.0.1:" + std::to_string(port_);
    return location.rfind(own, 0) == 0 ? location.substr(own.size()) : location;
  }

  // A missing cookie and one with an empty value both give "". The tests read an empty result as
  // "the browser no longer has it".
  std::string cookie(const std::string& name) const {
    auto it = cookies_.find(name);
    return it == cookies_.end() ? "" : it->second.value;
  }
  // Puts a cookie in place without any answer from the service, as something else on the machine
  // could. The path / makes it go out with every request, and it replaces a cookie of the same
  // name whatever path that one had.
  void set_cookie(const std::string& name, const std::string& value) {
    cookies_[name] = {value, "/"};
  }
  void forget_cookie(const std::string& name) { cookies_.erase(name); }

 private:
  struct Cookie {
    std::string value;
    std::string path;
  };

  // Applies the Set-Cookie lines in the order they came. One answer can carry several, as a
  // callback does when it ends the attempt's cookie and starts a session, so reading a single
  // header value would not be enough.
  void keep_cookies(const httplib::Response& response) {
    auto [from, to] = response.headers.equal_range("Set-Cookie");
    for (auto it = from; it != to; ++it) {
      const std::string& line = it->second;
      std::string pair = line.substr(0, line.find(';'));
      std::string name = pair.substr(0, pair.find('='));
      // Cut at the first '=', so a value that itself contains '=' stays whole.
      std::string value = pair.substr(pair.find('=') + 1);
      std::string path = "/";
      if (auto at = line.find("Path="); at != std::string::npos) {
        // For "a=1; Path=/auth; HttpOnly", Path= is at 5 and the next ';' at 15, so 15 - 5 - 5 = 5
        // characters from position 10 give /auth. When Path is the last attribute, find gives
        // npos, the count becomes huge and substr stops at the end of the line.
        path = line.substr(at + 5, line.find(';', at) - at - 5);
      }
      // This is the only form of expiry modelled: a line with a zero age deletes the cookie at
      // once, while one with Max-Age=600 is kept for as long as the Browser lives.
      if (line.find("Max-Age=0") != std::string::npos) {
        cookies_.erase(name);
      } else {
        cookies_[name] = {value, path};
      }
    }
  }

  httplib::Client client_;
  int port_;
  // Keyed by name alone, so a name has one value at a time. A new session cookie thereby displaces
  // a planted one.
  std::map<std::string, Cookie> cookies_;
};

// Keeps the order in which query_of yields the parameters. The round trip compares that order
// exactly, and the sign-up test expects prompt to come last.
std::vector<std::string> names_of(const std::string& url) {
  std::vector<std::string> names;
  for (const auto& [name, _] : query_of(url)) names.push_back(name);
  return names;
}

// Gives the raw lines with their attributes, for tests that need what Browser throws away, such as
// Secure, or a cookie that Browser would delete on arrival.
std::vector<std::string> set_cookies(const httplib::Response& response) {
  std::vector<std::string> out;
  auto [from, to] = response.headers.equal_range("Set-Cookie");
  for (auto it = from; it != to; ++it) out.push_back(it->second);
  return out;
}

// A provider and a service that trusts it, with the steps of a sign-in as methods: begin() opens
// the page, at_provider() plays the person's part, and the browser then visits the address that
// returns. It has no gtest base, so plain and parameterised tests can inherit it and the table of
// refused callbacks can build one for each case.
class SignInFixture {
 public:
  // A service that signs browsers in through the stand-in provider; over https when `tls`.
  explicit SignInFixture(bool tls = false, std::chrono::seconds life = std::chrono::seconds(600),
                         const std::string& public_url = "")
      : cert_(tls ? std::make_unique<TestCertificate>() : nullptr),
        idp_(std::make_unique<StandInProvider>(cert_.get())),
        svc_(std::make_unique<TestService>(config(life, public_url))) {
    idp_->set_userinfo({{"sub", "sub-robin"},
                        {"email", "robin@example.com"},
                        {"name", "Robin"},
                        {"email_verified", true}});
  }

  // Reads cert_ and idp_, so both must exist before it is called; the constructor relies on this
  // when it builds the service last. Tests that start another service against the same provider
  // call it too.
  ServiceConfig config(std::chrono::seconds life, const std::string& public_url = "") const {
    ServiceConfig config = TestService::defaults();
    config.public_url = public_url;
    config.local_sign_in = false;
    config.issuer = idp_->origin();
    config.client_id = "budget-web";
    config.browser_sign_in_life = life;
    // Over plain http there is no certificate, and the setting keeps its default.
    if (cert_) config.identity_ca_file = cert_->cert_path();
    return config;
  }

  StandInProvider& idp() { return *idp_; }
  TestService& svc() { return *svc_; }

  // Opens a sign-in page; answers where it sends the browser (the provider's page), or "" with
  // a test failure when it does not.
  std::string begin(Browser& browser, const std::string& page) {
    // The browser stores the attempt's cookie here, so the same Browser must later visit the
    // callback for the sign-in to succeed.
    auto answer = browser.get(page);
    if (!answer) {
      // ASSERT macros return without a value and cannot be used in a function that returns a
      // string, hence ADD_FAILURE and an explicit return.
      ADD_FAILURE() << httplib::to_string(answer.error());
      return "";
    }
    EXPECT_EQ(answer->status, 302) << answer->body;
    return answer->get_header_value("Location");
  }

  // The person signs in at the provider, which answers with the callback address.
  std::string at_provider(const std::string& authorize_url) {
    // A client of its own, without the Browser's cookies: the provider sees nothing but the
    // address it was given.
    httplib::Client provider(idp_->origin());
    provider.enable_server_certificate_verification(true);
    // The test certificate is unknown to the system's authorities, so without this line the https
    // run would fail here, before reaching the callback.
    if (cert_) provider.set_ca_cert_path(cert_->cert_path());
    // Removes the origin to leave path and query. The address must start with the provider's
    // origin; a shorter string, such as the "" from a failed begin(), makes substr throw.
    auto answer = provider.Get(authorize_url.substr(idp_->origin().size()));
    if (!answer) {
      ADD_FAILURE() << httplib::to_string(answer.error());
      return "";
    }
    EXPECT_EQ(answer->status, 302);
    return answer->get_header_value("Location");
  }

  // Counts the sessions of all users together, so comparing it before and after a request shows
  // whether anyone at all was signed in. The lock is held until the row has been read.
  int session_count() {
    auto lock = svc_->db().lock();
    auto count = svc_->db().prepare("SELECT COUNT(*) FROM sessions");
    count.step();
    return static_cast<int>(count.integer(0));
  }

  // The order of these three members matters. Each is built from the ones above it, and
  // destruction runs in reverse, so the service ends before the provider it talks to, and the
  // provider before its certificate.
  std::unique_ptr<TestCertificate> cert_;
  std::unique_ptr<StandInProvider> idp_;
  std::unique_ptr<TestService> svc_;
};

class BrowserSignInRoundTrip : public SignInFixture, public ::testing::TestWithParam<bool> {
 protected:
  // GetParam is static in gtest, so it can be read here even though the SignInFixture base is
  // built before the TestWithParam base.
  BrowserSignInRoundTrip() : SignInFixture(GetParam()) {}
};

// Follows one sign-in from the page to the session. Values seen in the first redirect are compared
// with what later reaches the token endpoint, which shows that both ends of the PKCE pair and the
// redirect address belong to the same attempt.
TEST_P(BrowserSignInRoundTrip, TheProvidersCodeAndTheKeptVerifierSignTheBrowserIn) {
  Browser browser(svc().port());
  const std::string authorize = begin(browser, "/auth/login?return=%2F%23%2Fplan");
  ASSERT_EQ(authorize.rfind(idp().origin() + "/authorize?", 0), 0u) << authorize;
  const std::string redirect_uri =
      "http://127.0.0.1:" + std::to_string(svc().port()) + "/auth/callback";
  // An exact comparison, order included: an added parameter fails it too, so a plain sign-in is
  // shown to carry no prompt.
  EXPECT_EQ(names_of(authorize),
            (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope",
                                      "code_challenge", "code_challenge_method", "state"}));
  EXPECT_EQ(query_param(authorize, "client_id"), "budget-web");
  EXPECT_EQ(query_param(authorize, "redirect_uri"), redirect_uri);
  EXPECT_EQ(query_param(authorize, "response_type"), "code");
  EXPECT_EQ(query_param(authorize, "scope"), "openid profile email offline_access");
  EXPECT_EQ(query_param(authorize, "code_challenge_method"), "S256");
  const std::string challenge = query_param(authorize, "code_challenge");
  // A SHA-256 digest is 32 bytes, or 256 bits. At 6 bits a character, unpadded base64url needs 43
  // characters.
  EXPECT_EQ(challenge.size(), 43u);
  // 22 characters is what 16 bytes take: 128 bits at 6 a character, rounded up.
  EXPECT_EQ(query_param(authorize, "state").size(), 22u);
  // Checked before the callback, because the callback's answer removes this cookie.
  EXPECT_FALSE(browser.cookie(kSignInAttemptCookie).empty());

  const std::string callback = at_provider(authorize);
  ASSERT_EQ(callback.rfind(redirect_uri + "?", 0), 0u) << callback;
  auto back = browser.get(browser.local(callback));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->status, 302) << back->body;
  EXPECT_EQ(back->get_header_value("Location"), "/#/plan");

  // The verifier that went to the token endpoint is the one the challenge was made from.
  auto form = idp().last_token_form();
  const std::string verifier = form.find("code_verifier")->second;
  EXPECT_EQ(verifier.size(), 43u);
  // Repeats the provider's side of S256: hashing the verifier must give the challenge sent at the
  // start. A verifier from another attempt would have the right length and still fail here.
  EXPECT_EQ(sha256_base64url(verifier), challenge);
  EXPECT_EQ(form.find("redirect_uri")->second, redirect_uri);
  EXPECT_EQ(form.find("client_id")->second, "budget-web");

  // The browser is signed in with a cookie session, and the attempt's cookie is gone.
  EXPECT_TRUE(browser.cookie(kSignInAttemptCookie).empty());
  auto me = browser.get("/api/me");
  ASSERT_TRUE(me);
  ASSERT_EQ(me->status, 200) << me->body;
  EXPECT_EQ(json::parse(me->body)["email"], "robin@example.com");
  auto sessions = json::parse(browser.get("/api/sessions")->body);
  // Exactly one session: the round trip must not leave a second behind. Stopping on failure also
  // guards the reads of sessions[0] below.
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["kind"], "cookie");
  EXPECT_EQ(sessions[0]["label"], "Chrome on Linux");
}

INSTANTIATE_TEST_SUITE_P(OverHttpAndHttps, BrowserSignInRoundTrip, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Https" : "LoopbackHttp"; });

// For tests that need no parameter: plain http, and attempts that last 600 seconds. gtest builds a
// new object for each test, so call counts and sessions start afresh every time.
class BrowserSignInTest : public SignInFixture, public ::testing::Test {};

// Behind a TLS proxy the service is reached at its public address: the provider sends the
// browser back there, and the cookies travel over https only. Without one, the address is the
// request's own Host over http, and the cookies are plain.
struct PublicAddressCase {
  const char* public_url;
  const char* callback_origin;  // "" for the service's own loopback origin
  bool secure;
};

class PublicAddressTest : public SignInFixture, public ::testing::TestWithParam<PublicAddressCase> {
 protected:
  PublicAddressTest() : SignInFixture(false, std::chrono::seconds(600), GetParam().public_url) {}
};

TEST_P(PublicAddressTest, TheRedirectAddressAndTheCookiesFollowThePublicAddress) {
  const PublicAddressCase& c = GetParam();
  // The service's port is known only once it runs, so the loopback origin cannot be written in the
  // table of cases.
  const std::string origin = *c.callback_origin
                                 ? std::string(c.callback_origin)
                                 : "http://127.0.0.1:" + std::to_string(svc().port());
  Browser browser(svc().port());
  // Uses get() and not begin(), because the Set-Cookie lines of the answer are needed as well as
  // its Location.
  auto begun = browser.get("/auth/login");
  ASSERT_TRUE(begun);
  const std::string authorize = begun->get_header_value("Location");
  EXPECT_EQ(query_param(authorize, "redirect_uri"), origin + "/auth/callback");
  for (const auto& line : set_cookies(*begun)) {
    // Compares both ways: Secure must be there for the https address and must be absent for the
    // two http ones, where a browser would not send such a cookie back.
    EXPECT_EQ(line.find("; Secure") != std::string::npos, c.secure) << line;
  }

  const std::string callback = at_provider(authorize);
  // Stops the test unless the callback starts with the expected origin, since the substr below
  // cuts by that length.
  ASSERT_EQ(callback.rfind(origin + "/auth/callback?", 0), 0u) << callback;
  // The proxy passes the request on to the service as it came.
  auto back = browser.get(callback.substr(origin.size()));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->status, 302) << back->body;
  EXPECT_EQ(idp().last_token_form().find("redirect_uri")->second, origin + "/auth/callback");
  const auto lines = set_cookies(*back);
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("; Secure") != std::string::npos, c.secure) << line;
  }
  // Browser ignores the Secure attribute, so the session cookie is sent over loopback http even in
  // the https case. It stands for the request the proxy would pass on.
  EXPECT_EQ(browser.get("/api/me")->status, 200);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithout, PublicAddressTest,
                         ::testing::Values(PublicAddressCase{"", "", false},
                                           PublicAddressCase{"https://budget.example.org",
                                                             "https://budget.example.org", true},
                                           PublicAddressCase{"http://budget.example.org:8080",
                                                             "http://budget.example.org:8080",
                                                             false}),
                         [](const auto& info) {
                           // Names the cases by their position, so the order here must follow the
                           // order of the values above.
                           return std::string(info.index == 0   ? "NoPublicAddress"
                                              : info.index == 1 ? "Https"
                                                                : "PlainHttp");
                         });

TEST_F(BrowserSignInTest, SignUpOpensTheProvidersAccountCreationAndSignInDoesNot) {
  struct Case {
    const char* page;
    const char* prompt;
    const char* lands_on;
  };
  for (const Case& c :
       {Case{"/auth/signup", "create", "/"},
        Case{"/auth/login?return=%2F%23%2Fhome", "", "/#/home"}, Case{"/auth/login", "", "/"}}) {
    SCOPED_TRACE(c.page);
    Browser browser(svc().port());
    const std::string authorize = begin(browser, c.page);
    // query_param also gives "" for a parameter that is absent, so this cannot tell a missing
    // prompt from an empty one. The count below does that.
    EXPECT_EQ(query_param(authorize, "prompt"), c.prompt);
    auto names = names_of(authorize);
    EXPECT_EQ(std::count(names.begin(), names.end(), "prompt"), *c.prompt ? 1 : 0);
    if (*c.prompt) {
      // Sign-up is the ordinary request with one parameter added at the end.
      EXPECT_EQ(names.back(), "prompt");
    }
    auto back = browser.get(browser.local(at_provider(authorize)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get_header_value("Location"), c.lands_on);
    EXPECT_EQ(browser.get("/api/me")->status, 200);
  }
}

// The four values decode to an address without a scheme, a full address, a slash followed by a
// backslash, which browsers read as two slashes, and a name without a leading slash. None is
// refused: the sign-in goes through and lands on "/" instead.
TEST_F(BrowserSignInTest, OnlyPathsOnThisSiteAreReturnedTo) {
  for (const char* given :
       {"%2F%2Fevil.example", "https%3A%2F%2Fevil.example%2F", "%2F%5Cevil.example", "plan"}) {
    SCOPED_TRACE(given);
    Browser browser(svc().port());
    auto back = browser.get(
        browser.local(at_provider(begin(browser, std::string("/auth/login?return=") + given))));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 302);
    EXPECT_EQ(back->get_header_value("Location"), "/");
  }
}

TEST_F(BrowserSignInTest, ABrowserAlreadySignedInSignsInAfresh) {
  Browser browser(svc().port());
  browser.get(browser.local(at_provider(begin(browser, "/auth/login"))));
  ASSERT_EQ(browser.get("/api/me")->status, 200);
  const std::string first = browser.cookie("tarvel_session");
  // Taken after the first sign-in, so the later comparison with calls + 1 counts only the exchange
  // made by the second.
  const int calls = idp().token_calls();
  // The sign-in page always goes to the provider, and the session it ends in replaces the
  // browser's.
  const std::string authorize = begin(browser, "/auth/login?return=%2F%23%2Fbudget");
  ASSERT_EQ(authorize.rfind(idp().origin() + "/authorize?", 0), 0u) << authorize;
  auto back = browser.get(browser.local(at_provider(authorize)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->get_header_value("Location"), "/#/budget");
  EXPECT_EQ(idp().token_calls(), calls + 1);
  EXPECT_NE(browser.cookie("tarvel_session"), first);
  EXPECT_EQ(browser.get("/api/me")->status, 200);
}

// Any server on this machine can set a cookie that the service's pages then receive (cookies
// do not keep to ports): a session planted that way must not be where the person ends up.
TEST_F(BrowserSignInTest, APlantedSessionDoesNotOutliveSignIn) {
  Browser mallory(svc().port());
  idp().set_userinfo({{"sub", "sub-mallory"},
                      {"email", "mallory@example.com"},
                      {"name", "Mallory"},
                      {"email_verified", true}});
  mallory.get(mallory.local(at_provider(begin(mallory, "/auth/login"))));
  const std::string planted = mallory.cookie("tarvel_session");
  ASSERT_FALSE(planted.empty());
  idp().set_userinfo({{"sub", "sub-robin"},
                      {"email", "robin@example.com"},
                      {"name", "Robin"},
                      {"email_verified", true}});

  Browser robin(svc().port());
  robin.set_cookie("tarvel_session", planted);
  const std::string authorize = begin(robin, "/auth/login");
  // A service that accepted the planted session would have no reason to send the browser to the
  // provider, so that mistake would show here first.
  ASSERT_EQ(authorize.rfind(idp().origin() + "/authorize?", 0), 0u)
      << "the planted session was taken as the person's own: " << authorize;
  ASSERT_EQ(robin.get(robin.local(at_provider(authorize)))->status, 302);
  auto me = robin.get("/api/me");
  ASSERT_EQ(me->status, 200);
  EXPECT_EQ(json::parse(me->body)["email"], "robin@example.com");
  // The planted session is over wherever it was set.
  robin.set_cookie("tarvel_session", planted);
  // Robin's browser already had a new cookie, so only putting the old one back shows that the
  // session itself was ended and not merely replaced in one browser.
  EXPECT_EQ(robin.get("/api/me")->status, 401);
}

// The same rule where no provider is involved. Sign-in is then a single request, and the other
// person's session has to be written straight into the database.
TEST(LocalSignInTest, APlantedSessionDoesNotOutliveLocalSignIn) {
  TestService svc;
  svc.add_user("mallory@example.com", "Mallory");
  std::string planted;
  {
    // The braces end the writer's turn before the browser makes its requests, which may need the
    // writer themselves.
    auto turn = svc.db().write();
    Transaction tx(turn.db());
    auto user = turn.db().prepare("SELECT id FROM users WHERE email = 'mallory@example.com'");
    ASSERT_TRUE(user.step());
    planted = create_session(turn.db(), user.text(0), "cookie", "planted");
    tx.commit();
  }
  Browser browser(svc.port());
  browser.set_cookie("tarvel_session", planted);
  auto login = browser.get("/auth/login");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 302);
  ASSERT_NE(browser.cookie("tarvel_session"), planted);
  auto me = browser.get("/api/me");
  ASSERT_EQ(me->status, 200);
  // The local user's address is not fixed in this test, so it checks only that the person is no
  // longer the one whose session was planted.
  EXPECT_NE(json::parse(me->body)["email"], "mallory@example.com");
  browser.set_cookie("tarvel_session", planted);
  EXPECT_EQ(browser.get("/api/me")->status, 401);
}

// Anyone can open the sign-in page as often as they like; they cannot push out a person's
// sign-in that waits at the provider, nor make the service ask the provider each time.
TEST_F(BrowserSignInTest, ManySignInsBegunFromOneClientLeaveOthersWaitingSignInsAlone) {
  // Robin's attempt is begun first and is therefore the oldest. Making room by dropping the oldest
  // attempts would lose it and fail the callback at the end.
  Browser robin(svc().port());
  const std::string callback = robin.local(at_provider(begin(robin, "/auth/login")));
  // A bare client that keeps no cookies, so each request arrives as a new visitor and asks for a
  // new attempt.
  httplib::Client flood("127.0.0.1", svc().port());
  int refused = 0;
  for (int i = 0; i < 1001; ++i) {
    auto answer = flood.Get("/auth/login");
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    ASSERT_TRUE(answer->status == 302 || answer->status == 429) << answer->status;
    if (answer->status == 429) {
      ++refused;
      EXPECT_NE(answer->body.find("Too many sign-ins from here are waiting to finish."),
                std::string::npos);
    }
  }
  // At least 901 of the 1001 requests must be refused, so at most 100 were let through.
  EXPECT_GT(refused, 900);
  auto back = robin.get(callback);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->status, 302) << back->body;
  EXPECT_EQ(back->get_header_value("Location"), "/");
  EXPECT_EQ(robin.get("/api/me")->status, 200);
  // Robin's sign-in and the whole flood share one fetch of the provider's discovery document.
  EXPECT_EQ(idp().discovery_calls(), 1);
}

// Each refused callback answers a page that says why, signs nobody in, and leaves the
// provider's code unexchanged unless the attempt was the browser's own.
TEST_F(BrowserSignInTest, CallbacksThatDoNotBelongToTheBrowserOrFailAreRefused) {
  // One way for a callback to fail. The function prepares the fixture and the browser and returns
  // the address but leaves the last visit to the loop, which checks status, message and sessions
  // alike for all cases.
  struct Case {
    const char* name;
    // Makes the callback address the browser visits (its path and query).
    std::function<std::string(SignInFixture&, Browser&)> callback;
    int status;
    std::string message;
    std::chrono::seconds life = std::chrono::seconds(600);
  };
  // Everything up to the final visit: the browser holds the attempt's cookie, and the address
  // carries a code and state that would be accepted. A case then spoils one thing.
  auto through_provider = [](SignInFixture& f, Browser& b) {
    return b.local(f.at_provider(f.begin(b, "/auth/login")));
  };
  const std::vector<Case> cases = {
      {"no attempt cookie",
       [&](SignInFixture& f, Browser& b) {
         std::string url = through_provider(f, b);
         b.forget_cookie(kSignInAttemptCookie);
         return url;
       },
       400, kDidNotMatch},
      {"another browser's attempt (login forgery)",
       [&](SignInFixture& f, Browser& b) {
         // Someone else begins a sign-in and hands this browser the address that finishes it,
         // while this browser has an attempt of its own.
         Browser other(f.svc().port());
         // Both attempts are real and still open. Since this browser has a cookie of its own, it
         // is the mismatch between cookie and state that must be noticed, not a missing cookie.
         std::string theirs = through_provider(f, other);
         f.begin(b, "/auth/login");
         return theirs;
       },
       400, kDidNotMatch},
      {"a cookie but an unknown state",
       [&](SignInFixture& f, Browser& b) {
         // Gives the browser a valid cookie, so that the state is the only thing wrong. The random
         // one has the length of a real state.
         f.begin(b, "/auth/login");
         return std::string("/auth/callback?code=code-1&state=") + random_token(16);
       },
       400, kDidNotMatch},
      {"no state",
       [&](SignInFixture& f, Browser& b) {
         f.begin(b, "/auth/login");
         return std::string("/auth/callback?code=code-1");
       },
       400, kDidNotMatch},
      {"an attempt that has ended",
       [&](SignInFixture& f, Browser& b) {
         // The cookie is kept past its end, as a browser with a wrong clock might.
         auto login = b.get("/auth/login");
         // Read from the raw line, because Browser drops a cookie that arrives with a zero age.
         std::string cookie = set_cookies(*login).at(0);
         // Takes the text between the first '=' and the first ';'. In "a=xyz; Path=/" these are at
         // 1 and 5, so 5 - 1 - 1 = 3 characters give xyz.
         b.set_cookie(kSignInAttemptCookie,
                      cookie.substr(cookie.find('=') + 1, cookie.find(';') - cookie.find('=') - 1));
         return b.local(f.at_provider(login->get_header_value("Location")));
       },
       400, kDidNotMatch, std::chrono::seconds(0)},
      {"a callback used twice",
       [&](SignInFixture& f, Browser& b) {
         std::string url = through_provider(f, b);
         // Saved before the first visit, whose answer takes the cookie away. Offering it again
         // below makes the second visit differ from the first only in that the attempt has been
         // used.
         std::string cookie = b.cookie(kSignInAttemptCookie);
         EXPECT_EQ(b.get(url)->status, 302);
         // The browser forgets its new session and offers the attempt's cookie again.
         b.forget_cookie(kSessionCookie);
         b.set_cookie(kSignInAttemptCookie, cookie);
         return url;
       },
       400, kDidNotMatch},
      {"the provider's error with its description",
       [&](SignInFixture& f, Browser& b) {
         // The provider is not visited. Only the state is taken from its address, and the error
         // answer is written by hand with that state, so it belongs to the browser's own attempt.
         std::string state = query_param(f.begin(b, "/auth/login"), "state");
         // The & would end the parameter early if it were not encoded, and the angle brackets test
         // that the page shows the text escaped.
         return "/auth/callback?error=access_denied&error_description=" +
                httplib::detail::encode_query_param("<b>You</b> said no & left") +
                "&state=" + state;
       },
       401, "<b>You</b> said no & left"},
      {"the provider's error without a description",
       [&](SignInFixture& f, Browser& b) {
         std::string state = query_param(f.begin(b, "/auth/login"), "state");
         return "/auth/callback?error=access_denied&state=" + state;
       },
       401, "Sign-in was cancelled."},
      {"the provider refusing the code",
       [&](SignInFixture& f, Browser& b) {
         std::string url = through_provider(f, b);
         // The code has already been issued. The refusal takes effect when the callback tries to
         // exchange it.
         f.idp().refuse_codes("The code has expired.");
         return url;
       },
       401, "The code has expired."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own provider and service, so refused codes, sessions and the length of an
    // attempt do not carry over to the next.
    SignInFixture f(false, c.life);
    Browser browser(f.svc().port());
    const std::string callback = c.callback(f, browser);
    // Counted after the case is prepared, because "a callback used twice" has by then made one
    // session properly. Only the visit below must add none.
    const int sessions_before = f.session_count();
    auto answer = browser.get(callback);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // The message is on the page as text, never as markup.
    std::string escaped = c.message;
    // The & has to come first. Done later, it would also change the & of the entities just
    // written, turning &lt; into &amp;lt;.
    for (auto [from, to] : {std::pair<std::string, std::string>{"&", "&amp;"},
                            {"<", "&lt;"},
                            {">", "&gt;"},
                            {"'", "&#39;"}}) {
      // The search goes on after the replacement. From the same position it would find the &
      // inside &amp; again and never end.
      for (std::size_t at = escaped.find(from); at != std::string::npos;
           at = escaped.find(from, at + to.size())) {
        escaped.replace(at, from.size(), to);
      }
    }
    EXPECT_NE(answer->body.find("<p>" + escaped + "</p>"), std::string::npos) << answer->body;
    EXPECT_EQ(answer->body.find("<b>"), std::string::npos);
    EXPECT_NE(answer->body.find("\">Try again</a>"), std::string::npos);
    EXPECT_EQ(f.session_count(), sessions_before);
    EXPECT_EQ(browser.get("/api/me")->status, 401);
  }
}

// The victim has no attempt at all here. The zero shows that the cookie is checked before the code
// is exchanged, so a refused visit does not use the code up.
TEST_F(BrowserSignInTest, ALoginForgeryLeavesTheProvidersCodeUnused) {
  Browser attacker(svc().port());
  const std::string theirs = attacker.local(at_provider(begin(attacker, "/auth/login")));
  Browser victim(svc().port());
  EXPECT_EQ(victim.get(theirs)->status, 400);
  EXPECT_EQ(idp().token_calls(), 0);
}

TEST_F(BrowserSignInTest, TheProvidersAuthorisationEndpointIsUsedOnlyWhenItIsSafe) {
  const std::string o = idp().origin();
  const std::string reachable = "http://127.1:" + std::to_string(idp().port());
  struct Case {
    std::string endpoint;
    int status;
    std::string goes_to;  // the start of the address sent to, when it is sent on
    std::string message;
  };
  const std::vector<Case> cases = {
      {o + "/authorize?tenant=home#top", 302, o + "/authorize?client_id=budget-web&", ""},
      {reachable + "/authorize", 502, "",
       "Sign-in with Tarvel ID isn&#39;t set up safely on this service: the identity "
       "provider&#39;s addresses must use https."},
      {"/authorize", 502, "", "Sign-in didn&#39;t work. Please try again."},
      {"", 502, "", "Sign-in didn&#39;t work. Please try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    // Lists only what the sign-in page is tested with. No case goes on to a callback.
    json document = {{"issuer", o}, {"token_endpoint", o + "/token"}};
    // An empty endpoint means the field is left out of the document, not that it is sent empty.
    if (!c.endpoint.empty()) document["authorization_endpoint"] = c.endpoint;
    idp().set_discovery(document.dump());
    // A service of its own, which has not kept an earlier case's document.
    TestService fresh(config(std::chrono::seconds(600)));
    Browser browser(fresh.port());
    auto answer = browser.get("/auth/login");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    if (c.status == 302) {
      EXPECT_EQ(answer->get_header_value("Location").rfind(c.goes_to, 0), 0u)
          << answer->get_header_value("Location");
      // The endpoint's own query and fragment are dropped: /authorize?tenant=home#top is sent on
      // as /authorize?client_id= and so forth, with no tenant.
      EXPECT_EQ(query_param(answer->get_header_value("Location"), "tenant"), "");
    } else {
      EXPECT_NE(answer->body.find(c.message), std::string::npos) << answer->body;
      // A sign-in that cannot start must leave no attempt's cookie in the browser.
      EXPECT_TRUE(set_cookies(*answer).empty());
    }
  }
}

TEST_F(BrowserSignInTest, WithoutAProviderOrLocalSignInTheSignInPagesSaySo) {
  // Local sign-in is turned off and no issuer is set, which leaves the pages no way to sign anyone
  // in. They answer 503 with advice on starting the service.
  ServiceConfig config = TestService::defaults();
  config.local_sign_in = false;
  TestService bare(config);
  for (const char* page : {"/auth/login", "/auth/signup", "/auth/login?return=%2F"}) {
    Browser browser(bare.port());
    auto answer = browser.get(page);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 503) << page;
    EXPECT_NE(answer->body.find("Start it with an identity provider"), std::string::npos);
  }
}

TEST_F(BrowserSignInTest, ACallbackWaitingOnTheProviderDoesNotHoldUpChanges) {
  Browser browser(svc().port());
  const std::string callback = browser.local(at_provider(begin(browser, "/auth/login")));
  // Added before the callback starts, so that the logout below is the only change competing with
  // the sign-in.
  const std::string token = svc().add_user("other@example.com", "Other");
  idp().hold_answers(true);
  // The visit blocks until the provider answers, so it needs its own thread. That thread has the
  // browser to itself until get() returns.
  auto signing_in = std::async(std::launch::async, [&] { return browser.get(callback)->status; });
  while (svc().service().in_flight() == 0) std::this_thread::yield();
  // A change needs the writer; the sign-in must not keep it while the provider is slow.
  httplib::Client other("127.0.0.1", svc().port());
  // If the sign-in did hold the writer, the logout would give up after 10 seconds and the test
  // would fail instead of hanging.
  other.set_read_timeout(10);
  auto out = other.Post("/auth/logout", {{"Authorization", "Bearer " + token}}, "", "");
  // Released before any check. A failed ASSERT leaves the test at once, and the future from
  // std::async waits for its task when destroyed, which would never end while the provider holds
  // its answers.
  idp().hold_answers(false);
  EXPECT_EQ(signing_in.get(), 302);
  ASSERT_TRUE(out) << httplib::to_string(out.error());
  EXPECT_EQ(out->status, 200);
}

// Has a provider but no service, because each case starts a service with different trust settings
// against the same provider.
class IdentityAuthorityTest : public ::testing::Test {
 protected:
  // Declared before idp, which is given its address and so needs it to be built first and
  // destroyed last.
  TestCertificate provider_cert;
  StandInProvider idp{&provider_cert};
};

TEST_F(IdentityAuthorityTest, AnHttpsProviderIsTrustedOnlyThroughTheConfiguredAuthority) {
  // A working certificate that did not sign the provider's, to show that naming some authority is
  // not enough.
  TestCertificate another;
  struct Case {
    const char* trusting;
    std::string ca_file;
    int status;
  };
  for (const Case& c : {Case{"the provider's authority", provider_cert.cert_path(), 302},
                        Case{"another authority", another.cert_path(), 502},
                        Case{"the system's authorities", "", 502}}) {
    SCOPED_TRACE(c.trusting);
    ServiceConfig config = TestService::defaults();
    config.local_sign_in = false;
    config.issuer = idp.origin();
    config.client_id = "budget-web";
    config.identity_ca_file = c.ca_file;
    TestService svc(config);
    Browser browser(svc.port());
    // Opening the page is enough to test trust: the service reads the provider's discovery
    // document over https before it can send the browser on, so no callback is needed.
    auto answer = browser.get("/auth/login");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
    if (c.status == 302) {
      EXPECT_EQ(answer->get_header_value("Location").rfind(idp.origin() + "/authorize?", 0), 0u);
    }
  }
}

}  // namespace
}  // namespace tarvel
