// Where the client sends people to manage a household (`manage_url`), and the people pages the
// service serves there: their own files only, and calls guarded like every other browser call.
#include "people/pages/people_pages.h"

#include <gtest/gtest.h>

#include "testing/raw_client.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::RawClient;
using testing::TestService;

// One configuration and the `manage_url` it should give. `name` becomes part of the test's name,
// so it must be unique and hold only characters that GoogleTest accepts there.
struct ManageCase {
  const char* name;
  bool provider;           // people sign in through an identity provider
  const char* public_url;  // the service's public address
  const char* manage_url;  // a configured page
  const char* expected;    // "" for none; "{own}" is the service's loopback origin
};

// Holds no service, because each case needs one started with its own configuration.
class ManageUrlTest : public ::testing::TestWithParam<ManageCase> {};

TEST_P(ManageUrlTest, AHouseholdLeadsToItsPeoplePageWhenPeopleCanSignInHere) {
  const ManageCase& c = GetParam();
  ServiceConfig config = TestService::defaults();
  // Exactly one way to sign in is on in each case. The provider only has to be configured: the
  // person is added directly, so it is never asked to sign anyone in.
  config.local_sign_in = !c.provider;
  if (c.provider) {
    config.issuer = "https://id.example";
    config.client_id = "budget-web";
  }
  config.public_url = c.public_url;
  config.manage_url = c.manage_url;
  TestService svc(config);
  const std::string token = svc.add_user("a@example.com");
  const std::string household =
      svc.call("POST", "/api/households", token, json{{"name", "Home"}}).body["id"];
  std::string expected = c.expected;
  if (auto at = expected.find("{own}"); at != std::string::npos) {
    expected.replace(at, 5, "http://127.0.0.1:" + std::to_string(svc.port()));
  }
  // Searched for only now, since the replacement above changes the length and moves "{id}". The 4
  // is the placeholder's length, as 5 is for "{own}".
  if (auto at = expected.find("{id}"); at != std::string::npos) expected.replace(at, 4, household);
  Answer budget = svc.call("GET", "/api/b/" + household, token);
  ASSERT_EQ(budget.status, 200);
  // An absent field and an empty one both read as "" here. The check on the personal budget is
  // stricter: the field must not be there at all.
  EXPECT_EQ(budget.body.value("manage_url", ""), expected);
  // A personal budget has nobody to invite.
  EXPECT_FALSE(
      svc.call("GET", "/api/b/" + svc.personal_budget(token), token).body.contains("manage_url"));
}

// A configured page wins and is used as it stands, without the household's id. Otherwise the
// public address is used, and the loopback origin when there is none.
INSTANTIATE_TEST_SUITE_P(
    Configurations, ManageUrlTest,
    ::testing::Values(ManageCase{"LocalSignIn", false, "", "", ""},
                      ManageCase{"Provider", true, "", "", "{own}/people?budget={id}"},
                      ManageCase{"BehindAProxy", true, "https://budget.example.org", "",
                                 "https://budget.example.org/people?budget={id}"},
                      ManageCase{"ConfiguredPage", true, "", "https://accounts.example/people",
                                 "https://accounts.example/people"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PeoplePagesTest, ThePagesAndTheirFilesAreServedWithAPolicyThatAllowsOnlyThemselves) {
  TestService svc;
  struct File {
    const char* path;
    const char* type;
    const char* holds;
  };
  // `holds` is a piece of text expected in that particular file, so two entries with their
  // contents swapped would be noticed.
  for (const File& f : {File{"/people", "text/html", "/people/people.js"},
                        File{"/join", "text/html", "/people/join.js"},
                        File{"/people/people.js", "text/javascript", "/invitations"},
                        File{"/people/join.js", "text/javascript", "/api/invitations/accept"},
                        File{"/people/page.js", "text/javascript", "export function el"},
                        File{"/people/page.css", "text/css", "prefers-color-scheme: dark"}}) {
    SCOPED_TRACE(f.path);
    // Called without a token: the pages must load before anyone has signed in.
    Answer page = svc.call("GET", f.path);
    ASSERT_EQ(page.status, 200);
    // Finding the type at position 0 is a prefix test, so "; charset=utf-8" may follow it.
    EXPECT_EQ(page.headers.find("Content-Type")->second.rfind(f.type, 0), 0u);
    EXPECT_NE(page.raw.find(f.holds), std::string::npos);
    const std::string policy = page.headers.find("Content-Security-Policy")->second;
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_EQ(page.headers.find("Referrer-Policy")->second, "no-referrer");
  }
  EXPECT_EQ(svc.call("GET", "/people/other.js").status, 404);
}

// A browser session's cookie, from local sign-in.
std::string session_cookie_of(const TestService& svc) {
  RawClient sign_in(svc.port());
  // The loopback name is used for the proxied service too, so signing in does not depend on its
  // public address.
  const std::string host = "127.0.0.1:" + std::to_string(svc.port());
  EXPECT_TRUE(sign_in.send(testing::raw_request("GET", "/auth/login", {{"Host", host}})));
  auto signed_in = sign_in.read_answer();
  // An ASSERT cannot be used in a function that returns a value. The caller's check of the
  // cookie's prefix fails on "" instead.
  if (!signed_in) return "";
  const std::string set = signed_in->header("set-cookie");
  // Keeps only the name and value: "tarvel_session=abc; Path=/" becomes "tarvel_session=abc", the
  // form a browser sends back.
  return set.substr(0, set.find(';'));
}

TEST(PeoplePagesTest, JoiningWithTheBrowsersCookieIsGuardedLikeEveryCall) {
  TestService svc;  // local sign-in: a cookie session for the browser
  ServiceConfig proxied_config = TestService::defaults();
  proxied_config.public_url = "https://budget.example.org";
  TestService proxied(proxied_config);
  // The expected status tells which guard answered: 421 for the Host, 403 for the Origin, 415 for
  // the content type. A 404 means that all of them let the call through and only the invitation
  // was unknown.
  struct Case {
    const char* name;
    const TestService& service;
    std::string host;  // "" for the service's own loopback name
    std::string origin;
    std::string type;
    int status;
  };
  const std::string own = "";
  for (const Case& c : {
           // The page on the service's own origin reaches the call (the token is unknown).
           Case{"own origin", svc, own, "{own}", "application/json", 404},
           Case{"another site", svc, own, "http://evil.example", "application/json", 403},
           Case{"another name for this address", svc, "evil.example", "http://evil.example",
                "application/json", 421},
           Case{"a form", svc, own, "{own}", "text/plain", 415},
           // Behind the proxy, the public name and origin are the service's own.
           Case{"through the proxy", proxied, "budget.example.org", "https://budget.example.org",
                "application/json", 404},
           Case{"the proxy's name without a public address", svc, "budget.example.org",
                "https://budget.example.org", "application/json", 421},
           Case{"another site through the proxy", proxied, "budget.example.org",
                "https://evil.example", "application/json", 403},
       }) {
    SCOPED_TRACE(c.name);
    // "{own}" and an empty host are resolved here, because each service listens on a port of its
    // own.
    const std::string loopback = "127.0.0.1:" + std::to_string(c.service.port());
    const std::string host = c.host.empty() ? loopback : c.host;
    const std::string origin = c.origin == "{own}" ? "http://" + loopback : c.origin;
    // A fresh session from the service under test for each case, so no refusal can be put down to
    // a missing or foreign cookie.
    const std::string cookie = session_cookie_of(c.service);
    ASSERT_EQ(cookie.rfind("tarvel_session=", 0), 0u) << cookie;
    // A raw client, so that Host and Origin can be set freely, as another site or a proxy would
    // cause them to be.
    RawClient client(c.service.port());
    ASSERT_TRUE(client.send(testing::raw_request(
        "POST", "/api/invitations/accept",
        {{"Host", host}, {"Origin", origin}, {"Cookie", cookie}, {"Content-Type", c.type}},
        R"({"token":"no-such-token"})")));
    auto answer = client.read_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->body;
  }
}

}  // namespace
}  // namespace tarvel
