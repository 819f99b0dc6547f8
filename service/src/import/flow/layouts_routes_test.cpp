// CSV layouts over the service's calls: UK banks' money out and money in columns the right way
// round, `invert` for one signed column only, layouts remembered once their statement is added
// and open to change, and files with semicolons and decimal commas.
#include <gtest/gtest.h>

#include "import/import_routes_fixture.h"

namespace tarvel {
namespace {

class LayoutsRoutesTest : public ImportRoutesTest {
 protected:
  json transactions_of(const std::string& import_id) {
    return svc.call("GET", b("/transactions?import=" + import_id), token).body["transactions"];
  }
  // The import's transactions as amount by description.
  std::map<std::string, std::int64_t> amounts(const std::string& import_id) {
    std::map<std::string, std::int64_t> out;
    for (const auto& t : transactions_of(import_id)) out[t["description"]] = t["amount"];
    return out;
  }
};

TEST_F(LayoutsRoutesTest, PaidOutAndPaidInAreMoneyOutAndMoneyInAtFullConfidence) {
  struct Case {
    const char* file;
    std::size_t rows;
    const char* salary;  // a row with money in only
    std::int64_t in;
    const char* spend;  // a row with money out only
    std::int64_t out;
  };
  const Case cases[] = {
      {"paid_out_paid_in.csv", 7, "ACME LTD SALARY", 265000, "COUNCIL TAX LEEDS", -14600},
      {"money_out_money_in.csv", 4, "FROM MR J SMITH", 20000, "VIRGIN MEDIA", -4500},
      {"withdrawal_deposit.csv", 3, "PAYPAL TRANSFER IN", 3500, "WATERSTONES", -1199},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string to = add_account(c.file, 0, "2026-01-01");
    Answer up = upload(c.file, fixture(c.file), to);
    ASSERT_EQ(up.body["status"], "mapping") << up.raw;
    json m = get(up.body["id"])["mapping"];
    EXPECT_TRUE(m["suggested"]["amount"].is_null());
    EXPECT_FALSE(m["suggested"]["debit"].is_null());
    EXPECT_FALSE(m["suggested"]["credit"].is_null());
    EXPECT_EQ(m["suggested"]["invert"], false);
    Answer mapped = post(up.body["id"], "mapping", {{"mapping", m["suggested"]}});
    ASSERT_EQ(mapped.body["status"], "done") << mapped.raw;
    EXPECT_EQ(mapped.body["stats"]["added"], c.rows);
    auto got = amounts(up.body["id"]);
    EXPECT_EQ(got[c.salary], c.in);
    EXPECT_EQ(got[c.spend], c.out);
  }
}

TEST_F(LayoutsRoutesTest, TheSuggestionForPaidOutPaidInIsSureOnlyBecauseTheBalanceAgrees) {
  Answer up = upload("nov.csv", fixture("paid_out_paid_in.csv"));
  json m = get(up.body["id"])["mapping"];
  EXPECT_EQ(m["suggested"]["description"], 2);
  EXPECT_EQ(m["suggested"]["debit"], 3);
  EXPECT_EQ(m["suggested"]["credit"], 4);
  EXPECT_EQ(m["suggested"]["balance"], 5);
  EXPECT_EQ(m["confidence"], 1.0);
  Answer named_only = upload("w.csv", fixture("withdrawal_deposit.csv"));
  EXPECT_LT(get(named_only.body["id"])["mapping"]["confidence"].get<double>(), 1.0);
}

TEST_F(LayoutsRoutesTest, InvertTurnsOverOneSignedColumnButNeverMoneyOutAndMoneyIn) {
  Answer up = upload("nov.csv", fixture("withdrawal_deposit.csv"));
  json mapping = {{"date", 0},   {"description", 1},     {"debit", 2},
                  {"credit", 3}, {"date_format", "DMY"}, {"invert", true}};
  Answer mapped = post(up.body["id"], "mapping", {{"mapping", mapping}});
  ASSERT_EQ(mapped.body["status"], "done") << mapped.raw;
  auto got = amounts(up.body["id"]);
  EXPECT_EQ(got["CASH MACHINE HIGH ST"], -2000);
  EXPECT_EQ(got["PAYPAL TRANSFER IN"], 3500);
}

TEST_F(LayoutsRoutesTest, ALayoutIsRememberedOnlyOnceItsStatementIsAdded) {
  // Wrong columns: the paid-out column as a signed amount, so the balances disagree.
  const std::string file = fixture("paid_out_paid_in.csv");
  Answer up = upload("nov.csv", file);
  json wrong = {{"date", 0},    {"description", 2},     {"amount", 3},
                {"balance", 5}, {"date_format", "DMY"}, {"invert", true}};
  Answer mapped = post(up.body["id"], "mapping", {{"mapping", wrong}});
  ASSERT_EQ(mapped.body["status"], "check") << mapped.raw;
  ASSERT_EQ(post(up.body["id"], "discard").status, 200);
  // Thrown away: the same file asks for its columns again.
  Answer again = upload("nov.csv", file);
  ASSERT_EQ(again.body["status"], "mapping") << again.raw;
  json suggested = get(again.body["id"])["mapping"]["suggested"];
  ASSERT_EQ(post(again.body["id"], "mapping", {{"mapping", suggested}}).body["status"], "done");
  EXPECT_EQ(count(), 7);
}

TEST_F(LayoutsRoutesTest, TheColumnFormOpensAgainToChangeWhatWasRemembered) {
  const std::string file = fixture("paid_out_paid_in.csv");
  // Wrong columns added anyway, and so remembered.
  Answer first = upload("nov.csv", file);
  json wrong = {{"date", 0},    {"description", 1},     {"amount", 3},
                {"balance", 5}, {"date_format", "DMY"}, {"invert", true}};
  ASSERT_EQ(post(first.body["id"], "mapping", {{"mapping", wrong}}).body["status"], "check");
  EXPECT_EQ(get(first.body["id"])["columns_can_reopen"], true);
  ASSERT_EQ(post(first.body["id"], "accept").status, 200);
  EXPECT_EQ(get(first.body["id"])["columns_can_reopen"], false);
  EXPECT_EQ(post(first.body["id"], "columns").status, 409);
  ASSERT_EQ(post(first.body["id"], "undo").status, 200);

  // The next file with those headings is read with them, lands in a look, and the column form
  // opens again with the remembered columns offered.
  Answer second = upload("nov again.csv", file);
  ASSERT_EQ(second.body["status"], "check") << second.raw;
  Answer reopened = post(second.body["id"], "columns");
  ASSERT_EQ(reopened.status, 200) << reopened.raw;
  EXPECT_EQ(reopened.body["status"], "mapping");
  json form = get(second.body["id"]);
  EXPECT_EQ(form["mapping"]["suggested"]["amount"], 3);
  EXPECT_EQ(form["header"].size(), 6u);
  json right = {{"date", 0},   {"description", 2}, {"debit", 3},
                {"credit", 4}, {"balance", 5},     {"date_format", "DMY"}};
  Answer mapped = post(second.body["id"], "mapping", {{"mapping", right}});
  ASSERT_EQ(mapped.body["status"], "done") << mapped.raw;
  ASSERT_EQ(post(second.body["id"], "undo").status, 200);
  // The new choice replaced the old one.
  EXPECT_EQ(upload("nov third.csv", file).body["status"], "done");
}

TEST_F(LayoutsRoutesTest, SemicolonsWithDecimalCommasAndNoHeadingsAreRead) {
  Answer up = upload("export.csv", fixture("headerless_semicolon.csv"));
  ASSERT_EQ(up.body["status"], "mapping") << up.raw;
  json waiting = get(up.body["id"]);
  EXPECT_EQ(waiting["header"], json({"", "", ""}));
  EXPECT_EQ(waiting["sample"][0][1], "CARD PAYMENT TO WAITROSE LEEDS");
  json m = waiting["mapping"]["suggested"];
  EXPECT_EQ(m["date"], 0);
  EXPECT_EQ(m["description"], 1);
  EXPECT_EQ(m["amount"], 2);
  EXPECT_EQ(m["date_format"], "YMD");
  ASSERT_EQ(post(up.body["id"], "mapping", {{"mapping", m}}).body["status"], "done");
  auto got = amounts(up.body["id"]);
  EXPECT_EQ(got["CARD PAYMENT TO WAITROSE LEEDS"], -2345);
  EXPECT_EQ(got["SALARY ACME"], 185000);
}

}  // namespace
}  // namespace tarvel
