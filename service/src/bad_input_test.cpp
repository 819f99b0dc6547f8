// Bad input is answered with its status and a clear error, and nothing is half-written.
#include <gtest/gtest.h>

#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// GoogleTest builds a new fixture for each test, so every test starts from its own service with
// one budget, one account and no transactions. The exact counts checked below rest on that.
class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    token = svc.add_user("owner@example.com", "Owner");
    budget = svc.personal_budget(token);
    // The path built by b() contains the budget id, so the budget has to be set before the account
    // can be created.
    account = svc.call("POST", b("/accounts"), token, json{{"name", "Current"}}).body["id"];
  }
  std::string b(const std::string& rest) const { return "/api/b/" + budget + rest; }
  int transaction_count() const {
    return svc.call("GET", b("/transactions"), token).body["total"].get<int>();
  }

  TestService svc;
  std::string token, budget, account;
};

// The body is raw text because several cases can't be written as a JSON value in the test: one is
// cut off in the middle and another holds a byte that isn't valid UTF-8. `error_has` is a fragment
// that the error message must contain, so the rest of the wording is free to change.
struct BadCase {
  std::string method;
  std::string path;  // under the budget
  std::string body;  // sent as it is, with a JSON content type
  int status;
  std::string error_has;
};

TEST_F(BadInputTest, EachBadRequestIsRefusedWithItsStatusAndAMessage) {
  // The account id already in quotes, ready to be joined into a raw body. Cases that use it are
  // wrong in one other field, so the expected message shows which check refused them.
  const std::string a = "\"" + account + "\"";
  // The numbers sit on the edges of 64 bits. 9223372036854775808 is one more than the largest
  // signed value, and 18446744073709551613 would become -3 if read as signed. -9223372036854775808
  // does fit, but has no positive counterpart, and is refused too. Overlong texts are one
  // character past their limit, such as 501 for a payee, and most out-of-range settings lie just
  // outside theirs: 15 late days where 14 is the most, or 29 for a month start that ends at 28.
  std::vector<BadCase> cases = {
      {"POST", "/transactions", "{\"account_id\": ", 400, "isn't valid JSON"},
      {"POST", "/transactions", "[1, 2]", 400, "JSON object"},
      {"POST", "/transactions",
       "{\"account_id\":" + a + ",\"date\":\"2025-01-01\",\"amount\":\"12\"}", 400,
       "`amount` must be a whole number"},
      {"POST", "/transactions",
       "{\"account_id\":" + a + ",\"date\":\"2025-01-01\",\"amount\":12.5}", 400,
       "`amount` must be a whole number"},
      {"POST", "/transactions", "{\"account_id\":" + a + ",\"date\":\"2025-02-30\",\"amount\":1}",
       400, "`date` must be a date"},
      {"POST", "/transactions", "{\"account_id\":" + a + ",\"date\":\"1/2/2025\",\"amount\":1}",
       400, "`date` must be a date"},
      {"POST", "/transactions", "{\"account_id\":\"a_nope\",\"date\":\"2025-01-01\",\"amount\":1}",
       400, "accounts"},
      {"POST", "/transactions",
       "{\"account_id\":" + a + ",\"date\":\"2025-01-01\",\"amount\":1,\"category_id\":\"c_x\"}",
       400, "category"},
      {"POST", "/transactions",
       "{\"account_id\":" + a +
           ",\"date\":\"2025-01-01\",\"amount\":1,"
           "\"payee\":7}",
       400, "`payee` must be text"},
      {"POST", "/accounts", "{\"name\":\"\"}", 400, "name"},
      {"POST", "/accounts", "{\"name\":\"X\",\"kind\":\"pension\"}", 400, "type"},
      {"POST", "/accounts", "{\"name\":\"X\",\"opening_pence\":\"-5\"}", 400, "whole number"},
      {"POST", "/accounts", "{\"name\":\"X\",\"opening_date\":\"yesterday\"}", 400, "date"},
      {"PUT", "/settings", "{\"unexpected_pence\":-100}", 400, "0 or more"},
      {"POST", "/transactions",
       "{\"account_id\":" + a + ",\"date\":\"2025-01-01\",\"amount\":-9223372036854775808}", 400,
       "too large"},
      // Read as signed, the largest unsigned number would be stored as -1p.
      {"POST", "/transactions",
       "{\"account_id\":" + a + ",\"date\":\"2025-01-01\",\"amount\":18446744073709551615}", 400,
       "too large"},
      {"POST", "/transactions",
       "{\"account_id\":" + a + ",\"date\":\"2025-01-01\",\"amount\":9223372036854775808}", 400,
       "too large"},
      {"PUT", "/settings", "{\"late_days\":18446744073709551613}", 400, "too large"},
      {"POST", "/transactions",
       "{\"account_id\":" + a + ",\"date\":\"2025-01-01\",\"amount\":1,\"payee\":\"\xff\"}", 400,
       "UTF-8"},
      {"POST", "/transactions",
       "{\"account_id\":" + a + ",\"date\":\"2025-01-01\",\"amount\":1,\"payee\":\"" +
           std::string(501, 'p') + "\"}",
       400, "`payee` is too long: at most 500 characters"},
      {"POST", "/transactions",
       "{\"account_id\":" + a + ",\"date\":\"2025-01-01\",\"amount\":1,\"description\":\"" +
           std::string(501, 'd') + "\"}",
       400, "`description` is too long: at most 500 characters"},
      {"POST", "/transactions",
       "{\"account_id\":" + a + ",\"date\":\"2025-01-01\",\"amount\":1,\"memo\":\"" +
           std::string(2001, 'm') + "\"}",
       400, "`memo` is too long: at most 2000 characters"},
      {"POST", "/accounts", "{\"name\":\"X\",\"bank\":\"" + std::string(101, 'b') + "\"}", 400,
       "`bank` is too long: at most 100 characters"},
      {"PATCH", "/accounts/" + account, "{\"bank\":\"" + std::string(101, 'b') + "\"}", 400,
       "`bank` is too long"},
      {"PUT", "/settings", "{\"ai_threshold\":0.3}", 400, "50% to 99%"},
      {"PUT", "/settings", "{\"late_days\":15}", 400, "0 to 14"},
      {"PUT", "/settings", "{\"month_start\":29}", 400, "1 to 28"},
      {"PUT", "/settings", "{\"ai_auto\":\"yes\"}", 400, "true or false"},
      {"POST", "/terms", "{\"accept\":false}", 400, "Tick the box"},
      {"POST", "/terms", "{}", 400, "`accept` is missing"},
      {"POST", "/setup", "{\"month_start\":0,\"starter\":true}", 400, "1 to 28"},
      {"POST", "/categories", "{\"name\":\"X\",\"kind\":\"saving\"}", 400, "expense"},
      {"POST", "/categories", "{\"name\":\"X\",\"flexible\":true,\"protected\":true}", 400,
       "both flexible and protected"},
      {"POST", "/categories", "{\"name\":\"X\",\"group_id\":\"g_nope\"}", 400, "group"},
      {"POST", "/groups", "{\"name\":\"  \"}", 400, "name"},
      {"GET", "/transactions?from=2025-13-01", "", 400, "`from`"},
      {"GET", "/transactions?limit=-1", "", 400, "`limit`"},
      {"PATCH", "/transactions/t_nope", "{\"memo\":\"x\"}", 404, "no such transaction"},
      {"PATCH", "/accounts/a_nope", "{\"name\":\"x\"}", 404, "no such account"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    // GET cases carry no body, so they use the ordinary call; the others are sent byte for byte,
    // because building them as JSON would repair or reject what they are meant to test.
    Answer answer = c.method == "GET"
                        ? svc.call("GET", b(c.path), token)
                        : svc.send_raw(c.method, b(c.path), token, c.body, "application/json");
    EXPECT_EQ(answer.status, c.status);
    // value() throws on JSON that isn't an object, so such an answer is read as an empty error and
    // fails the comparison below with its trace, instead of ending the whole loop.
    std::string error = answer.body.is_object() ? answer.body.value("error", "") : "";
    EXPECT_NE(error.find(c.error_has), std::string::npos) << error;
  }
  // None of the refused requests left anything behind.
  EXPECT_EQ(transaction_count(), 0);
  // The one account is the one made in SetUp, so the refused accounts were not stored.
  EXPECT_EQ(svc.call("GET", b("/accounts"), token).body["accounts"].size(), 1u);
  Answer budget_now = svc.call("GET", b(""), token);
  EXPECT_EQ(budget_now.body["terms"], false);
  // No accepted request has set this, so 5000 is what a new budget starts with, and the refused
  // -100 did not replace it.
  EXPECT_EQ(budget_now.body["settings"]["unexpected_pence"], 5000);
  // Covers the refused setup as well as the refused categories: its month start of 0 must stop it
  // before any starter categories are added.
  EXPECT_EQ(svc.call("GET", b("/categories"), token).body["categories"].size(), 0u);
}

TEST_F(BadInputTest, ARefusedSettingLeavesEveryOtherSettingUnchanged) {
  // Only the month start is out of range, as 40 is over 28. The late days of 9 are within 0 to 14
  // and `replan` is a proper boolean, so either could have been saved if settings were written one
  // by one.
  Answer refused = svc.call("PUT", b("/settings"), token,
                            json{{"late_days", 9}, {"month_start", 40}, {"replan", false}});
  EXPECT_EQ(refused.status, 400);
  json settings = svc.call("GET", b(""), token).body["settings"];
  // 3 and true are the values of a new budget; 9 or false here would mean that part of the refused
  // request was kept.
  EXPECT_EQ(settings["late_days"], 3);
  EXPECT_EQ(settings["replan"], true);
}

// The other side of the refusals above: a minus sign is valid in an opening balance, here -123456
// on a credit account, and in an amount, where it means money out. Likewise 300.0 is accepted
// where 12.5 is not, since only the second has a fraction.
TEST_F(BadInputTest, NegativeOpeningBalancesAndMoneyOutAreAllowed) {
  EXPECT_EQ(svc.call("POST", b("/accounts"), token,
                     json{{"name", "Card"}, {"kind", "credit"}, {"opening_pence", -123456}})
                .status,
            200);
  EXPECT_EQ(svc.call("POST", b("/transactions"), token,
                     json{{"account_id", account}, {"date", "2025-01-01"}, {"amount", -1250}})
                .status,
            200);
  // A whole number written with a decimal point is still whole pence.
  EXPECT_EQ(svc.call("POST", b("/transactions"), token,
                     json{{"account_id", account}, {"date", "2025-01-01"}, {"amount", 300.0}})
                .status,
            200);
}

TEST_F(BadInputTest, TextsUpToTheirLimitsAreKeptWhole) {
  // The limits count characters: 500 two-byte characters are 1,000 bytes.
  std::string payee, memo, bank;
  for (int i = 0; i < 500; ++i) payee += "\xc3\xa9";
  // 2,000 three-byte characters make 6,000 bytes, so a limit that counted bytes would refuse a
  // memo that is exactly as long as allowed.
  for (int i = 0; i < 2000; ++i) memo += "\xe2\x82\xac";
  for (int i = 0; i < 100; ++i) bank += "\xc3\xb6";
  Answer added = svc.call("POST", b("/transactions"), token,
                          json{{"account_id", account},
                               {"date", "2025-01-01"},
                               {"amount", -1},
                               {"payee", payee},
                               {"description", std::string(500, 'd')},
                               {"memo", memo}});
  // This has to stop the test on failure, because the id read from the answer is used in the
  // requests that follow.
  ASSERT_EQ(added.status, 200) << added.raw;
  json stored = svc.call("GET", b("/transactions/" + added.body["id"].get<std::string>()), token)
                    .body["transaction"];
  // Comparing the whole text, and not just the status, catches a value that was accepted but cut
  // short.
  EXPECT_EQ(stored["payee"], payee);
  EXPECT_EQ(stored["memo"], memo);
  EXPECT_EQ(stored["description"], std::string(500, 'd'));
  Answer changed = svc.call("PATCH", b("/accounts/" + account), token, json{{"bank", bank}});
  ASSERT_EQ(changed.status, 200) << changed.raw;
  EXPECT_EQ(svc.call("GET", b("/accounts"), token).body["accounts"][0]["bank"], bank);
  // A memo changed later has the same limit.
  EXPECT_EQ(svc.call("PATCH", b("/transactions/" + added.body["id"].get<std::string>()), token,
                     json{{"memo", memo + "x"}})
                .status,
            400);
}

TEST_F(BadInputTest, AnOversizedBodyIsRefusedWith413) {
  // 2 << 20 is 2,097,152 characters. The text is well-formed JSON but has no account, date or
  // amount, so a 413 instead of a 400 shows that size is judged before the fields are.
  std::string big = "{\"memo\":\"" + std::string(2 << 20, 'x') + "\"}";
  Answer json_too_big = svc.send_raw("POST", b("/transactions"), token, big, "application/json");
  EXPECT_EQ(json_too_big.status, 413);
  EXPECT_EQ(json_too_big.body.value("error", ""), "The request is too large.");
  // 17 << 20 is 17,825,792 bytes of plain "x", which isn't JSON at all; the answer must still be
  // about the size. Only the status is checked here, not the message.
  std::string huge(17 << 20, 'x');
  Answer over_limit = svc.send_raw("POST", b("/transactions"), token, huge, "application/json");
  EXPECT_EQ(over_limit.status, 413);
  EXPECT_EQ(transaction_count(), 0);
}

TEST_F(BadInputTest, SignInGoesBackOnlyToAPathOnThisSite) {
  // The client doesn't follow redirects unless told to, so the 302 and its Location header can be
  // read directly.
  httplib::Client client("127.0.0.1", svc.port());
  struct Case {
    std::string query;
    std::string location;
  };
  // The return path is percent-encoded: %2F%23%2Fplan stands for "/#/plan". Starting with a slash
  // is not enough to be kept. Browsers read "//host" as another site and treat "/\" the same way,
  // and a carriage return and line feed would begin a new header line. Those cases, a full address
  // and a missing path all lead to "/".
  std::vector<Case> cases = {
      {"/auth/login?return=%2F%23%2Fplan", "/#/plan"},
      {"/auth/login?return=%2F%23%2Fbudget%3Fmonth%3D2025-01", "/#/budget?month=2025-01"},
      {"/auth/login?return=https%3A%2F%2Fevil.example%2F", "/"},
      {"/auth/login?return=%2F%2Fevil.example", "/"},
      {"/auth/login?return=%2F%5Cevil.example", "/"},
      {"/auth/login?return=%2F%0D%0ASet-Cookie%3A%20x%3D1", "/"},
      {"/auth/login", "/"},
      {"/auth/signup", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto result = client.Get(c.query);
    // The result is empty when the connection fails, so the test must stop here before the
    // response is read through it.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 302);
    EXPECT_EQ(result->get_header_value("Location"), c.location);
  }
}

}  // namespace
}  // namespace tarvel
