// Tokens are stored only hashed, a signed-out token stops working, and sessions are one's own.
#include "people/auth.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "base/crypto.h"
#include "base/system_user.h"
#include "testing/postgresql_server.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

std::vector<std::string> stored_hashes(const std::string& db_path) {
  Db db(db_path);
  auto stmt = db.prepare("SELECT token_hash FROM sessions");
  std::vector<std::string> out;
  while (stmt.step()) out.push_back(stmt.text(0));
  return out;
}

TEST(AuthTest, TokensAreStoredOnlyAsTheirSha256) {
  TestService svc;
  Answer signed_in = svc.call("POST", "/api/auth/app", "",
                              json{{"as", "dev"}, {"device", "Tarvel Budget (desktop, Linux)"}});
  ASSERT_EQ(signed_in.status, 200);
  std::string token = signed_in.body["token"];
  EXPECT_GE(token.size(), 43u);
  auto hashes = stored_hashes(svc.db_path());
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0], sha256_hex(token));
  // The token itself is nowhere in the database file.
  Db db(svc.db_path());
  auto anywhere =
      db.prepare("SELECT COUNT(*) FROM sessions WHERE token_hash = ?1 OR id = ?1 OR label = ?1");
  anywhere.bind(1, token);
  anywhere.step();
  EXPECT_EQ(anywhere.integer(0), 0);
  EXPECT_EQ(svc.call("GET", "/api/me", token).status, 200);
}

TEST(AuthTest, ASignedOutTokenNoLongerWorks) {
  TestService svc;
  std::string token = svc.add_user("a@example.com", "A");
  std::string other = svc.token_for("a@example.com");
  ASSERT_EQ(svc.call("GET", "/api/me", token).status, 200);
  Answer out = svc.call("POST", "/auth/logout", token);
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body["redirect"], "/");
  EXPECT_EQ(svc.call("GET", "/api/me", token).status, 401);
  // Only that session ended.
  EXPECT_EQ(svc.call("GET", "/api/me", other).status, 200);
}

TEST(AuthTest, OneUserCannotEndAnothersSession) {
  TestService svc;
  std::string alice = svc.add_user("alice@example.com", "Alice");
  std::string bob = svc.add_user("bob@example.com", "Bob");
  Answer bobs = svc.call("GET", "/api/sessions", bob);
  ASSERT_EQ(bobs.body.size(), 1u);
  std::string bob_session = bobs.body[0]["id"];
  EXPECT_EQ(bobs.body[0]["current"], true);
  Answer refused = svc.call("DELETE", "/api/sessions/" + bob_session, alice);
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(svc.call("GET", "/api/me", bob).status, 200);
  // Alice sees only her own sessions.
  Answer alices = svc.call("GET", "/api/sessions", alice);
  ASSERT_EQ(alices.body.size(), 1u);
  EXPECT_NE(alices.body[0]["id"], bob_session);
  // Bob may end his own, from another of his sessions.
  std::string bob_again = svc.token_for("bob@example.com");
  EXPECT_EQ(svc.call("DELETE", "/api/sessions/" + bob_session, bob_again).status, 200);
  EXPECT_EQ(svc.call("GET", "/api/me", bob).status, 401);
}

TEST(AuthTest, BrowserSignInSetsAnHttpOnlyLaxCookieThatSignsOut) {
  TestService svc;
  httplib::Client client("127.0.0.1", svc.port());
  auto login = client.Get("/auth/login?return=%2F%23%2Fhome",
                          {{"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) Chrome/140.0"}});
  ASSERT_TRUE(login);
  std::string cookie = login->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Lax"), std::string::npos);
  std::string pair = cookie.substr(0, cookie.find(';'));
  auto me = client.Get("/api/me", {{"Cookie", pair}});
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200);
  auto sessions = client.Get("/api/sessions", {{"Cookie", pair}});
  json list = json::parse(sessions->body);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["label"], "Chrome on Linux");
  auto out = client.Post("/auth/logout", {{"Cookie", pair}}, "", "");
  ASSERT_TRUE(out);
  EXPECT_NE(out->get_header_value("Set-Cookie").find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(client.Get("/api/me", {{"Cookie", pair}})->status, 401);
}

TEST(AuthTest, LocalSignInIsThePersonByTheirOwnName) {
  ServiceConfig config = TestService::defaults();
  config.local_user_name = "Ada Lovelace";
  TestService svc(config);
  {
    // Signed in before under the name local sign-in once gave everyone.
    auto turn = svc.db().write();
    svc.db()
        .prepare("INSERT INTO users (id, email, name, created_at) VALUES (?, ?, ?, ?)")
        .bind(1, "u-local")
        .bind(2, "dev@localhost")
        .bind(3, "Developer")
        .bind(4, "2025-01-01T00:00:00Z")
        .run();
  }
  Answer signed_in = svc.call("POST", "/api/auth/app", "", json{{"as", "dev"}});
  ASSERT_EQ(signed_in.status, 200) << signed_in.raw;
  Answer me = svc.call("GET", "/api/me", signed_in.body["token"]);
  ASSERT_EQ(me.status, 200) << me.raw;
  EXPECT_EQ(me.body["name"], "Ada Lovelace");

  // Without a name given, the name of the user the service runs as.
  TestService plain;
  Answer again = plain.call("POST", "/api/auth/app", "", json{{"as", "dev"}});
  EXPECT_EQ(plain.call("GET", "/api/me", again.body["token"]).body["name"], system_user_name());
}

TEST(AuthTest, WithoutLocalSignInOrAnIssuerSignInExplainsWhy) {
  TestService svc(/*local_sign_in=*/false);
  Answer config = svc.call("GET", "/api/auth/app-config");
  EXPECT_EQ(config.body["devLogin"], false);
  Answer dev = svc.call("POST", "/api/auth/app", "", json{{"as", "dev"}});
  EXPECT_EQ(dev.status, 403);
  Answer code = svc.call("POST", "/api/auth/app", "",
                         json{{"code", "abc"}, {"verifier", "v"}, {"redirect_uri", "x"}});
  EXPECT_EQ(code.status, 503);
  EXPECT_NE(code.body.value("error", "").find("isn't set up"), std::string::npos);
  httplib::Client client("127.0.0.1", svc.port());
  EXPECT_EQ(client.Get("/auth/login")->status, 503);
}

TEST(AuthTest, TheSignInConfigurationSaysHowAndWhereTheDataIsKept) {
  TestService svc(/*local_sign_in=*/false);
  Answer config = svc.call("GET", "/api/auth/app-config");
  ASSERT_EQ(config.status, 200);
  // Nothing here promises what this service does not do: its file is plain SQLite.
  const std::string notice = config.body.value("data_notice", "");
  EXPECT_EQ(notice, kDataNotice);
  EXPECT_NE(notice.find("not encrypted"), std::string::npos);
  EXPECT_EQ(notice.find("UK"), std::string::npos);
  if (testing::testing_on_postgresql()) {
    // The shared database's address is never told.
    EXPECT_EQ(config.body.value("data_file", "?"), "");
    return;
  }
  EXPECT_EQ(config.body.value("data_file", ""), svc.db_path());
  Db db(config.body.value("data_file", ""));
  EXPECT_TRUE(db.prepare("SELECT COUNT(*) FROM sessions").step());
}

TEST(AuthTest, TheDataFileIsNamedByItsFullPath) {
  const std::filesystem::path here = std::filesystem::current_path();
  EXPECT_EQ(data_file_path("budget.sqlite"), (here / "budget.sqlite").string());
  EXPECT_EQ(data_file_path("./data/../budget.sqlite"), (here / "budget.sqlite").string());
  EXPECT_EQ(data_file_path("/var/lib/tarvel/budget.sqlite"), "/var/lib/tarvel/budget.sqlite");
  // A shared database's address, which may hold its password, is not a file to show.
  EXPECT_EQ(data_file_path("postgresql://budget:secret@db.example/tarvel"), "");
}

TEST(AuthTest, ALongDeviceLabelIsCutBetweenCharactersAndTheSessionsListStillAnswers) {
  TestService svc;
  // 199 letters and an "é" of two bytes: cut at 200 bytes, the label would end inside the "é".
  std::string label = std::string(199, 'a') + "\xc3\xa9";
  std::string euros;
  for (int i = 0; i < 250; ++i) euros += "\xe2\x82\xac";
  for (const std::string& device : {label, euros}) {
    Answer signed_in =
        svc.call("POST", "/api/auth/app", "", json{{"as", "dev"}, {"device", device}});
    ASSERT_EQ(signed_in.status, 200);
  }
  std::string token = svc.call("POST", "/api/auth/app", "", json{{"as", "dev"}}).body["token"];
  Answer sessions = svc.call("GET", "/api/sessions", token);
  ASSERT_EQ(sessions.status, 200) << sessions.raw;
  std::set<std::string> labels;
  for (const auto& s : sessions.body) labels.insert(s["label"].get<std::string>());
  std::string cut_euros;
  for (int i = 0; i < 200; ++i) cut_euros += "\xe2\x82\xac";
  EXPECT_EQ(labels, (std::set<std::string>{label, cut_euros, "Tarvel Budget"}));
}

TEST(AuthTest, ALabelStoredCutInsideACharacterDoesNotBreakTheSessionsList) {
  if (testing::testing_on_postgresql())
    GTEST_SKIP() << "PostgreSQL keeps no text that is not UTF-8";
  TestService svc;
  std::string token = svc.add_user("a@example.com", "A");
  {
    Db db(svc.db_path());
    db.prepare("UPDATE sessions SET label = ?").bind(1, std::string(199, 'a') + "\xc3").run();
  }
  Answer sessions = svc.call("GET", "/api/sessions", token);
  ASSERT_EQ(sessions.status, 200) << sessions.raw;
  EXPECT_EQ(sessions.body[0]["label"], std::string(199, 'a'));
}

TEST(AuthTest, SigningInOnceMoreThanTheLimitEndsTheLeastRecentlyUsedSession) {
  TestService svc;
  std::vector<std::string> tokens;
  for (std::int64_t i = 0; i < kMaxSessionsPerUser; ++i) {
    Answer a = svc.call("POST", "/api/auth/app", "",
                        json{{"as", "dev"}, {"device", "Device " + std::to_string(i)}});
    ASSERT_EQ(a.status, 200);
    tokens.push_back(a.body["token"]);
  }
  {
    // The first session was used last; the second is now the least recently used.
    Db db(svc.db_path());
    db.prepare("UPDATE sessions SET last_used = '2020-01-01T00:00:00Z'").run();
    db.prepare("UPDATE sessions SET last_used = '2021-01-01T00:00:00Z' WHERE label = 'Device 0'")
        .run();
  }
  Answer one_more = svc.call("POST", "/api/auth/app", "", json{{"as", "dev"}, {"device", "New"}});
  ASSERT_EQ(one_more.status, 200);
  std::string newest = one_more.body["token"];
  Answer sessions = svc.call("GET", "/api/sessions", newest);
  ASSERT_EQ(sessions.body.size(), static_cast<std::size_t>(kMaxSessionsPerUser));
  std::set<std::string> labels;
  for (const auto& s : sessions.body) labels.insert(s["label"].get<std::string>());
  EXPECT_TRUE(labels.count("New"));
  EXPECT_TRUE(labels.count("Device 0"));
  EXPECT_FALSE(labels.count("Device 1"));
  EXPECT_EQ(svc.call("GET", "/api/me", tokens[1]).status, 401);
  EXPECT_EQ(svc.call("GET", "/api/me", tokens[0]).status, 200);
}

TEST(AuthTest, ReturnPathsAreOnlyPathsOnThisSite) {
  EXPECT_TRUE(is_local_return_path("/"));
  EXPECT_TRUE(is_local_return_path("/#/plan"));
  EXPECT_FALSE(is_local_return_path(""));
  EXPECT_FALSE(is_local_return_path("//evil.example"));
  EXPECT_FALSE(is_local_return_path("/\\evil.example"));
  EXPECT_FALSE(is_local_return_path("https://evil.example"));
  EXPECT_FALSE(is_local_return_path("/\t/evil.example"));
}

}  // namespace
}  // namespace tarvel
