// The Host names and Origins the service answers to, by rule and against the real service.
#include "http/host_origin.h"

#include <gtest/gtest.h>

#include "testing/raw_client.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::raw_request;
using testing::RawClient;
using testing::TestService;

TEST(HostOriginTest, LoopbackNamesAreOnlyLiteralOnes) {
  for (const char* name : {"localhost", "LOCALHOST", "127.0.0.1", "127.1.2.3", "::1", "[::1]"}) {
    EXPECT_TRUE(is_loopback_name(name)) << name;
  }
  for (const char* name : {"0.0.0.0", "192.168.1.2", "127.1", "localhost.example", "",
                           "::", "[::ffff:7f00:1]x", "2130706433"}) {
    EXPECT_FALSE(is_loopback_name(name)) << name;
  }
}

TEST(HostOriginTest, HostHeadersByRule) {
  HostRules rules;
  rules.port = 8750;
  rules.listen_host = "127.0.0.1";
  // One entry has no port and so allows every port; the other allows 8443 only. The cases below
  // try both kinds.
  rules.allowed_hosts = {"budget.home.example", "proxy.example:8443"};
  struct Case {
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:8750", true},
      {"localhost:8750", true},
      {"LocalHost:8750", true},
      {"[::1]:8750", true},
      {"127.0.0.1:8751", false},  // another port is another service
      {"127.0.0.1", false},       // port 80
      {"rebind.attacker.example:8750", false},
      {"rebind.attacker.example", false},
      {"127.0.0.1.attacker.example:8750", false},
      {"localhost:8750@evil.example", false},
      {"localhost:87500", false},
      {"", false},
      {"budget.home.example", true},
      {"budget.home.example:8750", true},
      {"Budget.Home.Example:443", true},
      {"proxy.example:8443", true},
      {"proxy.example", false},
      {"proxy.example:8750", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_allowed(c.host, rules), c.allowed) << c.host;

  // A specific listening address is allowed along with the loopback names, but its neighbour on
  // the network is not.
  HostRules lan;
  lan.port = 8750;
  lan.listen_host = "192.168.1.20";
  EXPECT_TRUE(host_allowed("192.168.1.20:8750", lan));
  EXPECT_FALSE(host_allowed("192.168.1.21:8750", lan));
  HostRules any;
  any.port = 8750;
  any.listen_host = "0.0.0.0";
  EXPECT_FALSE(host_allowed("0.0.0.0:8750", any));
  EXPECT_TRUE(host_allowed("127.0.0.1:8750", any));
}

TEST(HostOriginTest, OriginsByRule) {
  const std::vector<std::string> allowed = {"tarvel://localhost", "http://allowed.example"};
  EXPECT_TRUE(origin_allowed("http://127.0.0.1:8750", "127.0.0.1:8750", allowed));
  // The Host does not tell which scheme the browser used, so https with the same name is the
  // service's own origin too.
  EXPECT_TRUE(origin_allowed("https://budget.example", "budget.example", allowed));
  EXPECT_TRUE(origin_allowed("tarvel://localhost", "127.0.0.1:8750", allowed));
  EXPECT_TRUE(origin_allowed("http://allowed.example", "127.0.0.1:8750", allowed));
  // Another port on the same machine is another origin, though the same site.
  EXPECT_FALSE(origin_allowed("http://127.0.0.1:5173", "127.0.0.1:8750", allowed));
  // Both names reach this machine, but the origin is compared with the Host as text, so they
  // differ.
  EXPECT_FALSE(origin_allowed("http://localhost:8750", "127.0.0.1:8750", allowed));
  EXPECT_FALSE(origin_allowed("null", "127.0.0.1:8750", allowed));
  EXPECT_FALSE(origin_allowed("", "127.0.0.1:8750", allowed));
  EXPECT_FALSE(origin_allowed("http://allowed.example.evil.example", "127.0.0.1:8750", allowed));
}

// The port has to be in the Host: without one it counts as port 80 and the service's own names
// would be refused.
std::string host_of(const TestService& svc, const std::string& name) {
  return name + ":" + std::to_string(svc.port());
}

// Local sign-in through the given Host; answers the status.
int local_sign_in_via(const TestService& svc, const std::string& host) {
  // The connection goes to the service's real port whatever the Host header claims, just as it
  // does after DNS rebinding.
  RawClient client(svc.port());
  client.send(raw_request("POST", "/api/auth/app",
                          {{"Host", host}, {"Content-Type", "application/json"}},
                          std::string(R"({"as":"dev","device":"test"})")));
  auto answer = client.read_answer();
  // -1 equals no HTTP status, so a missing answer fails the caller's comparison instead of
  // dereferencing an empty result.
  return answer ? answer->status : -1;
}

TEST(HostOriginTest, ARebindingPageCannotSignInAsTheLocalUser) {
  TestService svc;
  // A foreign name is refused without a port and with the right one, and then a right name is
  // refused with the wrong port.
  EXPECT_EQ(local_sign_in_via(svc, "rebind.attacker.example"), 421);
  EXPECT_EQ(local_sign_in_via(svc, host_of(svc, "rebind.attacker.example")), 421);
  EXPECT_EQ(local_sign_in_via(svc, "127.0.0.1:1"), 421);
  RawClient client(svc.port());
  // This request has no Host header at all, which must be refused just like a wrong one.
  client.send(raw_request("POST", "/api/auth/app", {{"Content-Type", "application/json"}},
                          std::string(R"({"as":"dev"})")));
  auto no_host = client.read_answer();
  ASSERT_TRUE(no_host);
  EXPECT_EQ(no_host->status, 421);
  EXPECT_EQ(no_host->body, R"({"error":"This service doesn't answer to that address."})");
  // No session was made by any of them.
  auto lock = svc.db().lock();
  // The status alone would not show whether the sign-in had run before the refusal; a row in
  // sessions would.
  auto count = svc.db().prepare("SELECT COUNT(*) FROM sessions");
  count.step();
  EXPECT_EQ(count.integer(0), 0);
}

TEST(HostOriginTest, OwnNamesAndConfiguredNamesAreAnswered) {
  ServiceConfig config = TestService::defaults();
  // The entry names no port, so "budget.home.example" passes below although, sent without a port,
  // it means port 80 and not the service's own.
  config.allowed_hosts = {"budget.home.example"};
  TestService svc(config);
  for (const std::string& host : {host_of(svc, "127.0.0.1"), host_of(svc, "localhost"),
                                  host_of(svc, "[::1]"), std::string("budget.home.example")}) {
    EXPECT_EQ(local_sign_in_via(svc, host), 200) << host;
  }
}

TEST(HostOriginTest, TheClientsFilesAreNotServedToAnotherName) {
  TestService svc;
  // Without a session /api/me would normally answer 401, so a 421 shows that the Host is judged
  // before the sign-in.
  for (const char* path : {"/", "/api/auth/app-config", "/api/me"}) {
    // Each path gets a connection of its own, so no answer depends on how the service treats a
    // connection after a refusal.
    RawClient client(svc.port());
    client.send(raw_request("GET", path, {{"Host", host_of(svc, "rebind.attacker.example")}}));
    auto answer = client.read_answer();
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 421) << path;
  }
}

}  // namespace
}  // namespace tarvel
