// Sign-in with the identity provider: the code exchange against a stand-in provider on
// loopback, who is linked to whom, and the provider's addresses that are refused.
#include "people/oidc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "people/sign_in/stand_in_provider.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::StandInProvider;
using testing::TestService;

// Each test gets a provider and a service of its own, so users, sessions and the provider's call
// counts start from nothing. Sign-ins go through the service's HTTP interface, and the helpers
// then read the database directly to see what was stored.
class OidcTest : public ::testing::Test {
 protected:
  OidcTest() : svc(config_for(idp)) {}

  // Static, because it runs in the constructor's initialiser list, before `svc` exists; it reads
  // only the provider it is given.
  static ServiceConfig config_for(const StandInProvider& provider) {
    ServiceConfig config = TestService::defaults();
    config.local_sign_in = false;
    config.issuer = provider.origin() + "/";
    config.client_id = "budget-desktop";
    return config;
  }

  // Sends what the desktop app would. The first test compares the verifier and redirect address
  // with these literals, so change them in both places.
  Answer sign_in(const std::string& code = "good-code") {
    return svc.call("POST", "/api/auth/app", "",
                    json{{"code", code},
                         {"verifier", "v-123"},
                         {"redirect_uri", "http://127.0.0.1:53684/callback"},
                         {"state", "s-1"},
                         {"device", "Tarvel Budget (desktop, Linux)"}});
  }

  // The user id and subject stored for an e-mail address ("" when there is none).
  std::pair<std::string, std::string> user_by_email(const std::string& email) {
    // The service's own threads use this database too, so the lock is taken before the statement
    // is prepared. Locals go in reverse order, which finishes the statement before the lock is
    // released.
    auto lock = svc.db().lock();
    // COALESCE turns a missing subject into "", so a person added by e-mail and not yet linked has
    // an id with an empty second value.
    auto find = svc.db().prepare("SELECT id, COALESCE(subject, '') FROM users WHERE email = ?");
    find.bind(1, email);
    if (!find.step()) return {};
    return {find.text(0), find.text(1)};
  }
  // Counts every session, including those behind tokens that a test got from `add_user`.
  int session_count() {
    auto lock = svc.db().lock();
    auto count = svc.db().prepare("SELECT COUNT(*) FROM sessions");
    // A COUNT without GROUP BY gives exactly one row, even for an empty table, so the result of
    // the step needs no check.
    count.step();
    return static_cast<int>(count.integer(0));
  }

  // Must stay declared before `svc`: members are built in this order, and the service's
  // configuration needs the provider's origin. The service is also destroyed first, while its
  // provider still exists.
  StandInProvider idp;
  TestService svc;
};

TEST_F(OidcTest, ANewPersonSignsInWithTheCodeAndVerifier) {
  idp.set_userinfo({{"sub", "sub-new"},
                    {"email", "new@example.com"},
                    {"name", "New"},
                    {"email_verified", true}});
  Answer answer = sign_in();
  ASSERT_EQ(answer.status, 200) << answer.raw;
  const std::string token = answer.body["token"];
  Answer me = svc.call("GET", "/api/me", token);
  EXPECT_EQ(me.body["email"], "new@example.com");
  EXPECT_EQ(me.body["name"], "New");
  // The form as the provider received it: code, verifier and redirect address arrive as the app
  // sent them, while the client id comes from the service's configuration.
  auto form = idp.last_token_form();
  EXPECT_EQ(form.find("grant_type")->second, "authorization_code");
  EXPECT_EQ(form.find("code")->second, "good-code");
  EXPECT_EQ(form.find("code_verifier")->second, "v-123");
  EXPECT_EQ(form.find("redirect_uri")->second, "http://127.0.0.1:53684/callback");
  EXPECT_EQ(form.find("client_id")->second, "budget-desktop");
  EXPECT_EQ(user_by_email("new@example.com").second, "sub-new");
}

TEST_F(OidcTest, AVerifiedAddressLinksThePersonAddedByEmail) {
  const std::string admin_token = svc.add_user("pat@example.com", "Pat");
  // The id before linking. Comparing it afterwards shows that the sign-in took over the existing
  // person and did not create a second one.
  const std::string before = user_by_email("pat@example.com").first;
  const std::string personal = svc.personal_budget(admin_token);
  idp.set_userinfo({{"sub", "sub-pat"}, {"email", "pat@example.com"}, {"email_verified", true}});
  Answer answer = sign_in();
  ASSERT_EQ(answer.status, 200) << answer.raw;
  EXPECT_EQ(user_by_email("pat@example.com"), std::make_pair(before, std::string("sub-pat")));
  EXPECT_EQ(svc.personal_budget(answer.body["token"]), personal);
  // Later sign-ins find the person by subject, even with a changed address.
  idp.set_userinfo({{"sub", "sub-pat"}, {"email", "pat@new.example"}, {"email_verified", true}});
  Answer again = sign_in();
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(svc.personal_budget(again.body["token"]), personal);
}

TEST_F(OidcTest, AnAddressTakenBySomeoneElseIsAConflict) {
  svc.add_user("sam@example.com", "Sam");
  // Unverified: the provider does not vouch for the address.
  idp.set_userinfo({{"sub", "sub-x"}, {"email", "sam@example.com"}, {"email_verified", false}});
  Answer unverified = sign_in();
  EXPECT_EQ(unverified.status, 409);
  EXPECT_EQ(unverified.body["error"], "Another sign-in already uses this e-mail address.");
  // Verified, but the person is already linked to another subject.
  idp.set_userinfo({{"sub", "sub-sam"}, {"email", "sam@example.com"}, {"email_verified", true}});
  // Succeeds only if the refused attempt above left Sam without a subject; had it linked `sub-x`,
  // this would be a conflict too.
  ASSERT_EQ(sign_in().status, 200);
  idp.set_userinfo({{"sub", "sub-other"}, {"email", "sam@example.com"}, {"email_verified", true}});
  Answer taken = sign_in();
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(user_by_email("sam@example.com").second, "sub-sam");
  EXPECT_EQ(session_count(), 2);  // the administration token and the one good sign-in
}

TEST_F(OidcTest, TheProvidersRefusalIsPassedOn) {
  idp.refuse_codes("The code has expired.");
  Answer answer = sign_in("old-code");
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(answer.body["error"], "The code has expired.");
  EXPECT_EQ(session_count(), 0);
}

TEST_F(OidcTest, ABadDiscoveryDocumentFailsTheSignIn) {
  const std::string o = idp.origin();
  // In turn: not JSON, not an object, no userinfo endpoint, an endpoint that is not a string, and
  // one without scheme and host.
  for (const std::string& document :
       {std::string("not json"), std::string("[]"), json{{"token_endpoint", o + "/token"}}.dump(),
        json{{"token_endpoint", 7}, {"userinfo_endpoint", o + "/userinfo"}}.dump(),
        json{{"token_endpoint", "/token"}, {"userinfo_endpoint", o + "/userinfo"}}.dump()}) {
    SCOPED_TRACE(document);
    idp.set_discovery(document);
    Answer answer = sign_in();
    EXPECT_EQ(answer.status, 502);
    EXPECT_EQ(answer.body["error"], "Sign-in didn't work. Please try again.");
  }
  // The count covers all five documents. The third has a usable token endpoint, so the missing
  // userinfo endpoint must be noticed before the code is sent.
  EXPECT_EQ(idp.token_calls(), 0);
  EXPECT_EQ(session_count(), 0);
}

TEST_F(OidcTest, PlainHttpEndpointsAreRefusedBeforeTheCodeIsSent) {
  // A complete, verified identity, so that a wrongly accepted endpoint would lead to a finished
  // sign-in and not to some other failure.
  idp.set_userinfo({{"sub", "sub-1"}, {"email", "one@example.com"}, {"email_verified", true}});
  // 127.1 reaches the stand-in but is not a literal loopback name, so it stands for any
  // address off this machine; id.example cannot be reached at all.
  const std::string reachable = "http://127.1:" + std::to_string(idp.port());
  const std::string good = idp.origin();
  const std::pair<std::string, std::string> cases[] = {
      {reachable + "/token", good + "/userinfo"},
      {good + "/token", reachable + "/userinfo"},
      {"http://id.example/token", "https://id.example/userinfo"},
  };
  for (const auto& [token, userinfo] : cases) {
    SCOPED_TRACE(token + " " + userinfo);
    idp.set_endpoints(token, userinfo);
    Answer answer = sign_in();
    EXPECT_EQ(answer.status, 502);
    // This message differs from the general "didn't work" one, which tells a refused address from
    // a failed connection.
    EXPECT_EQ(answer.body["error"],
              "Sign-in with Tarvel ID isn't set up safely on this service: the identity "
              "provider's addresses must use https.");
  }
  EXPECT_EQ(idp.token_calls(), 0);
  EXPECT_EQ(session_count(), 0);
}

TEST_F(OidcTest, SignInsWaitingOnASlowProviderDoNotHoldUpOtherCalls) {
  idp.set_userinfo({{"sub", "sub-1"}, {"email", "one@example.com"}, {"email_verified", true}});
  const std::string token = svc.add_user("other@example.com", "Other");
  idp.hold_answers(true);
  // More sign-ins than the service lets requests at its database at once.
  const int waiting = static_cast<int>(std::max(4u, 2 * std::thread::hardware_concurrency())) + 2;
  std::vector<std::thread> sign_ins;
  for (int i = 0; i < waiting; ++i) sign_ins.emplace_back([this] { sign_in(); });
  while (svc.service().in_flight() < waiting) std::this_thread::yield();
  // While they all wait on the provider (which the service gives up on after 20 s), the
  // service answers everyone else.
  httplib::Client other("127.0.0.1", svc.port());
  // Shorter than the 20 s after which the service gives up on the provider, so a call stuck behind
  // the sign-ins fails here and cannot pass late.
  other.set_read_timeout(10);
  auto me = other.Get("/api/me", {{"Authorization", "Bearer " + token}});
  // The answers are released and the threads joined before the first ASSERT. A failed ASSERT
  // returns from the test, and destroying a thread that is still joinable ends the whole program.
  idp.hold_answers(false);
  for (auto& t : sign_ins) t.join();
  ASSERT_TRUE(me) << httplib::to_string(me.error());
  EXPECT_EQ(me->status, 200);
}

TEST(OidcAddressTest, SecureAddresses) {
  for (const char* url :
       {"https://id.example", "https://id.example:8443/token", "http://127.0.0.1:9000/token",
        "http://localhost/x", "http://[::1]:80/"}) {
    EXPECT_TRUE(is_secure_address(url)) << url;
  }
  for (const char* url :
       {"http://id.example/token", "http://127.1/token", "http://2130706433/",
        "http://localhost.example/", "ftp://id.example/", "id.example/token", "https://", ""}) {
    EXPECT_FALSE(is_secure_address(url)) << url;
  }
}

TEST(OidcAddressTest, APlainHttpIssuerIsRefusedAtStart) {
  ServiceConfig config = TestService::defaults();
  config.issuer = "http://id.example";
  config.client_id = "budget-desktop";
  // The constructor itself must throw, before any request is served. The same configuration with
  // an https issuer then starts, so the scheme alone decides.
  EXPECT_THROW(TestService{config}, std::invalid_argument);
  config.issuer = "https://id.example";
  EXPECT_NO_THROW(TestService{config});
}

}  // namespace
}  // namespace tarvel
