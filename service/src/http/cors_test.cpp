// Cross-origin answers: only the allowed origins may read them, errors included.
#include <gtest/gtest.h>

#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::TestService;

// The tests here run with TestService's default configuration, so its allowed origins must include
// this one and must not include kOther.
constexpr char kAllowed[] = "http://allowed.example";
constexpr char kOther[] = "http://evil.example";

// Without a token no Authorization header is added at all, so the same helper also makes the
// signed-out requests.
httplib::Headers from(const std::string& origin, const std::string& token = "") {
  httplib::Headers headers{{"Origin", origin}};
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  return headers;
}

// A browser sends its preflight without the token, so this request carries none. The service
// answers OPTIONS for any path without matching a route, which is why budget x and account y need
// not exist.
TEST(CorsTest, APreflightFromAnAllowedOriginMaySendTheTokenAndJson) {
  TestService svc;
  httplib::Client client("127.0.0.1", svc.port());
  auto headers = from(kAllowed);
  headers.emplace("Access-Control-Request-Method", "PATCH");
  headers.emplace("Access-Control-Request-Headers", "authorization, content-type");
  auto answer = client.Options("/api/b/x/accounts/y", headers);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 204);
  EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), kAllowed);
  EXPECT_EQ(answer->get_header_value("Vary"), "Origin");
  const std::string allowed_headers = answer->get_header_value("Access-Control-Allow-Headers");
  // The lists are searched rather than compared whole, so allowing a further header or method does
  // not break this test.
  EXPECT_NE(allowed_headers.find("Authorization"), std::string::npos);
  EXPECT_NE(allowed_headers.find("Content-Type"), std::string::npos);
  EXPECT_NE(answer->get_header_value("Access-Control-Allow-Methods").find("PATCH"),
            std::string::npos);
}

TEST(CorsTest, AnotherOriginGetsNoPermissionToRead) {
  TestService svc;
  const std::string token = svc.add_user("a@example.com", "A");
  httplib::Client client("127.0.0.1", svc.port());
  // The second origin starts with the allowed one and would pass a prefix comparison. Browsers
  // send "null" for opaque origins, such as a sandboxed frame.
  for (const char* origin : {kOther, "http://allowed.example.evil.example", "null"}) {
    SCOPED_TRACE(origin);
    auto preflight = client.Options("/api/me", from(origin));
    ASSERT_TRUE(preflight);
    EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Origin"));
    EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Headers"));
    // The token is valid, so only the origin can be the reason that the permission header is
    // absent.
    auto me = client.Get("/api/me", from(origin, token));
    ASSERT_TRUE(me);
    EXPECT_FALSE(me->has_header("Access-Control-Allow-Origin"));
  }
}

TEST(CorsTest, AnAllowedOriginCanReadAnswersAndErrors) {
  TestService svc;
  const std::string token = svc.add_user("a@example.com", "A");
  httplib::Client client("127.0.0.1", svc.port());
  // Exactly one allowed origin each time: a browser refuses an answer that repeats it.
  const auto allows_once = [](const httplib::Result& answer) {
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), kAllowed);
    EXPECT_EQ(answer->get_header_value_count("Access-Control-Allow-Origin"), 1u);
    EXPECT_EQ(answer->get_header_value_count("Vary"), 1u);
  };
  auto me = client.Get("/api/me", from(kAllowed, token));
  // allows_once dereferences the result, so a request that got no answer must end the test before
  // it.
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200);
  allows_once(me);

  // The 401 passes through add_cors twice, first in the service's handler and again in httplib's
  // error handler, so it would show a repeated header.
  auto unsigned_in = client.Get("/api/me", from(kAllowed));
  ASSERT_TRUE(unsigned_in);
  EXPECT_EQ(unsigned_in->status, 401);
  allows_once(unsigned_in);

  auto unknown = client.Get("/api/b/no-such-budget", from(kAllowed, token));
  ASSERT_TRUE(unknown);
  // Any failure status will do, since the headers are what matters here.
  EXPECT_GE(unknown->status, 400);
  allows_once(unknown);

  // httplib refuses an oversized body itself; the page must still be able to read why.
  const std::string budget = svc.personal_budget(token);
  // 17 << 20 is 17 MiB, one more than the service's 16 MiB limit. No route handler runs for it, so
  // the CORS headers can only come from the error handler.
  auto too_big = client.Post("/api/b/" + budget + "/accounts", from(kAllowed, token),
                             std::string(17 << 20, ' '), "application/json");
  ASSERT_TRUE(too_big);
  EXPECT_EQ(too_big->status, 413);
  allows_once(too_big);
  EXPECT_NE(too_big->body.find("too large"), std::string::npos);
}

}  // namespace
}  // namespace tarvel
