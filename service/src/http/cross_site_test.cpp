// Requests that a page on another site can make the browser send: with the session cookie
// they may change nothing unless they come from an allowed origin, and bodies must be JSON.
#include <gtest/gtest.h>

#include "testing/raw_client.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::raw_request;
using testing::RawAnswer;
using testing::RawClient;
using testing::TestService;

class CrossSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = "127.0.0.1:" + std::to_string(svc.port());
    own = "http://" + host;
    // A browser session, as local sign-in in the browser makes one.
    auto login = send("GET", "/auth/login", {});
    ASSERT_EQ(login.status, 302);
    std::string set_cookie = login.header("set-cookie");
    cookie = set_cookie.substr(0, set_cookie.find(';'));
    ASSERT_EQ(cookie.rfind("tarvel_session=", 0), 0u) << set_cookie;
  }

  RawAnswer send(const std::string& method, const std::string& path,
                 std::map<std::string, std::string> headers,
                 const std::optional<std::string>& body = std::nullopt) {
    headers.emplace("Host", host);
    RawClient client(svc.port());
    client.send(raw_request(method, path, headers, body));
    auto answer = client.read_answer();
    if (!answer) throw std::runtime_error("no answer");
    return *answer;
  }

  int household_count() {
    auto lock = svc.db().lock();
    auto count = svc.db().prepare("SELECT COUNT(*) FROM budgets WHERE personal = 0");
    count.step();
    return static_cast<int>(count.integer(0));
  }

  TestService svc;
  std::string host, own, cookie;
};

const std::string kHousehold = R"({"name":"Made elsewhere"})";

TEST_F(CrossSiteTest, ACookieRequestFromAnotherOriginChangesNothing) {
  // Another port on this machine is the same site, so the cookie goes with it.
  const std::vector<std::string> others = {"http://127.0.0.1:5173",
                                           "http://localhost:" + std::to_string(svc.port()),
                                           "http://evil.example", "null"};
  for (const std::string& origin : others) {
    SCOPED_TRACE(origin);
    for (const char* type : {"text/plain", "application/json"}) {
      auto answer =
          send("POST", "/api/households",
               {{"Cookie", cookie}, {"Origin", origin}, {"Content-Type", type}}, kHousehold);
      EXPECT_EQ(answer.status, 403);
      EXPECT_EQ(answer.body, R"({"error":"Changes can't be made from another site."})");
    }
    EXPECT_EQ(send("POST", "/auth/logout", {{"Cookie", cookie}, {"Origin", origin}}).status, 403);
  }
  EXPECT_EQ(household_count(), 0);
  // The session survived the cross-site sign-out.
  EXPECT_EQ(send("GET", "/api/me", {{"Cookie", cookie}}).status, 200);
}

TEST_F(CrossSiteTest, OwnAndAllowedOriginsMayChangeData) {
  for (const std::string& origin : {own, std::string("http://allowed.example")}) {
    SCOPED_TRACE(origin);
    auto answer = send(
        "POST", "/api/households",
        {{"Cookie", cookie}, {"Origin", origin}, {"Content-Type", "application/json"}}, kHousehold);
    EXPECT_EQ(answer.status, 200) << answer.body;
  }
  // Reading from anywhere is for CORS to allow or not; a GET changes nothing.
  EXPECT_EQ(send("GET", "/api/me", {{"Cookie", cookie}, {"Origin", "http://evil.example"}}).status,
            200);
  // Clients that send no Origin at all are not browsers on another site.
  EXPECT_EQ(send("POST", "/api/households",
                 {{"Cookie", cookie}, {"Content-Type", "application/json"}}, kHousehold)
                .status,
            200);
  EXPECT_EQ(household_count(), 3);
}

TEST_F(CrossSiteTest, ABearerTokenIsNotJudgedByOrigin) {
  const std::string token = svc.add_user("app@example.com", "App");
  auto answer = send("POST", "/api/households",
                     {{"Authorization", "Bearer " + token},
                      {"Origin", "tarvel://elsewhere"},
                      {"Content-Type", "application/json"}},
                     kHousehold);
  EXPECT_EQ(answer.status, 200) << answer.body;
}

TEST_F(CrossSiteTest, BodiesMustBeSentAsJson) {
  const std::string token = svc.add_user("app@example.com", "App");
  struct Case {
    std::string type;
    int status;
  };
  const Case cases[] = {
      {"application/json", 200},
      {"application/json; charset=utf-8", 200},
      {"Application/JSON", 200},
      {"text/plain", 415},
      {"text/plain; charset=utf-8", 415},
      {"application/x-www-form-urlencoded", 415},
      {"multipart/form-data; boundary=x", 415},
      {"application/jsonp", 415},
      {"", 415},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    std::map<std::string, std::string> headers = {{"Authorization", "Bearer " + token},
                                                  {"Origin", own}};
    if (!c.type.empty()) headers.emplace("Content-Type", c.type);
    auto by_token = send("POST", "/api/households", headers, kHousehold);
    EXPECT_EQ(by_token.status, c.status) << by_token.body;
    headers.erase("Authorization");
    headers.emplace("Cookie", cookie);
    auto by_cookie = send("POST", "/api/households", headers, kHousehold);
    EXPECT_EQ(by_cookie.status, c.status) << by_cookie.body;
    if (c.status == 415) {
      EXPECT_EQ(by_cookie.body,
                R"({"error":"Send the request as JSON, with Content-Type application/json."})");
    }
  }
  EXPECT_EQ(household_count(), 6);
  // A call without a body needs no type.
  EXPECT_EQ(send("POST", "/auth/logout", {{"Cookie", cookie}, {"Origin", own}}, "").status, 200);
}

}  // namespace
}  // namespace tarvel
