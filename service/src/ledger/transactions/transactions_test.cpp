// The transaction list's filters, paging, totals and order; transfers; changes and deleting.
#include <gtest/gtest.h>

#include "store/ledger/transactions_store.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// Each test gets its own fixture and so its own TestService and database. The tests act through
// the HTTP routes where these can bring about the state they need; where they cannot, such as a
// review mark or an imported row, a test opens the service's database file and writes to it
// directly.
class TransactionsTest : public ::testing::Test {
 protected:
  // The order matters: the budget is looked up with the token, and b() puts the budget into each
  // path that follows.
  void SetUp() override {
    token = svc.add_user("owner@example.com", "Owner");
    budget = svc.personal_budget(token);
    current = svc.call("POST", b("/accounts"), token, json{{"name", "Current"}}).body["id"];
    savings = svc.call("POST", b("/accounts"), token, json{{"name", "Savings"}}).body["id"];
    food = svc.call("POST", b("/categories"), token, json{{"name", "Groceries"}}).body["id"];
  }
  std::string b(const std::string& rest) const { return "/api/b/" + budget + rest; }
  // Adds one transaction through the API and answers its id. Without a category the body still
  // carries category_id, as an explicit null. The status is checked with EXPECT because gtest's
  // ASSERT macros only work in functions returning void.
  std::string add(const std::string& account, const std::string& date, int amount,
                  const std::string& payee, const std::string& description = "",
                  const std::optional<std::string>& category = std::nullopt) {
    json body = {{"account_id", account},      {"date", date}, {"amount", amount}, {"payee", payee},
                 {"description", description}, {"memo", ""}};
    body["category_id"] = category ? json(*category) : json(nullptr);
    Answer answer = svc.call("POST", b("/transactions"), token, body);
    EXPECT_EQ(answer.status, 200) << answer.raw;
    return answer.body["id"];
  }
  Answer list(const std::string& query) {
    return svc.call("GET", b("/transactions?" + query), token);
  }
  // Keeps the order of the answer, so comparing the result with a list also checks the sorting.
  std::vector<std::string> ids(const Answer& answer) {
    std::vector<std::string> out;
    for (const auto& t : answer.body["transactions"]) out.push_back(t["id"]);
    return out;
  }

  TestService svc;
  std::string token, budget, current, savings, food;
};

TEST_F(TransactionsTest, EachFilterNarrowsTheListAndTotalsCoverAllMatches) {
  std::string tesco = add(current, "2025-01-03", -1250, "Tesco", "CARD 1234", food);
  std::string rent = add(current, "2025-01-01", -95000, "Landlord", "RENT JAN");
  std::string pay = add(current, "2025-01-28", 210000, "Employer", "SALARY");
  std::string saved = add(savings, "2025-02-02", 5000, "", "Interest 12.50% off");
  {
    // The block closes this connection before the service is asked again.
    Db db(svc.db_path());
    db.prepare("UPDATE transactions SET review = 'duplicate' WHERE id = ?").bind(1, rent).run();
  }
  // One query with the ids it must find; the length of `want` doubles as the expected total.
  struct Case {
    std::string query;
    std::vector<std::string> want;  // newest first
    long long sum;
  };
  // The four rows are chosen so that each search can go wrong visibly. q=12.50 must find Tesco by
  // its amount, -1250, and the interest by its description. q=2100 finds the salary by its amount,
  // 210000. q=%25 decodes to a single percent sign and must match just the description holding
  // one; taken as an SQL wildcard it would match all four. review=any finds the marked row alone,
  // and the last case shows that filters combine.
  std::vector<Case> cases = {
      {"", {saved, pay, tesco, rent}, -1250 - 95000 + 210000 + 5000},
      {"account=" + savings, {saved}, 5000},
      {"category=" + food, {tesco}, -1250},
      {"category=none", {saved, pay, rent}, 5000 + 210000 - 95000},
      {"q=tesco", {tesco}, -1250},
      {"q=rent%20jan", {rent}, -95000},
      {"q=12.50", {saved, tesco}, 5000 - 1250},
      {"q=2100", {pay}, 210000},
      {"q=%25", {saved}, 5000},
      {"review=duplicate", {rent}, -95000},
      {"review=any", {rent}, -95000},
      {"from=2025-01-03&to=2025-01-28", {pay, tesco}, 210000 - 1250},
      {"from=2025-02-01", {saved}, 5000},
      {"planned=p_none", {}, 0},
      {"import=i_none", {}, 0},
      {"account=" + current + "&q=tesco&category=" + food, {tesco}, -1250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // The page is wide enough for all matches, so total and sum can be compared with the same ids.
    Answer answer = list(c.query + "&limit=200&offset=0");
    ASSERT_EQ(answer.status, 200) << answer.raw;
    EXPECT_EQ(ids(answer), c.want);
    EXPECT_EQ(answer.body["total"], c.want.size());
    EXPECT_EQ(answer.body["sum"], c.sum);
  }
}

TEST_F(TransactionsTest, PagingKeepsTheTotalsOfAllMatchesAndTheNewestFirst) {
  std::vector<std::string> added;
  // The amounts run from -100 to -900 and add up to -4500. A single digit after the 0 keeps the
  // dates valid, so the loop must end at 9.
  for (int day = 1; day <= 9; ++day) {
    added.push_back(add(current, "2025-03-0" + std::to_string(day), -100 * day, "Shop"));
  }
  // Shares its date with added[8]; having been added later, it must be listed before it.
  std::string same_day = add(current, "2025-03-09", -1, "Later the same day");
  Answer first = list("limit=4&offset=0");
  EXPECT_EQ(first.body["total"], 10);
  EXPECT_EQ(first.body["sum"], -4500 - 1);
  ASSERT_EQ(first.body["transactions"].size(), 4u);
  EXPECT_EQ(first.body["transactions"][0]["id"], same_day);
  EXPECT_EQ(first.body["transactions"][1]["id"], added[8]);
  // Ten rows from offset 8 leave two, added[1] and added[0], while the total stays 10.
  Answer last = list("limit=4&offset=8");
  ASSERT_EQ(last.body["transactions"].size(), 2u);
  EXPECT_EQ(last.body["transactions"][1]["id"], added[0]);
  EXPECT_EQ(last.body["total"], 10);
}

// 501 rows are one more than a page may hold, so the cap shows in the page's size but not in the
// total.
TEST_F(TransactionsTest, APageHoldsAtMost500WhateverIsAsked) {
  {
    Db db(svc.db_path());
    // One transaction around the loop means one commit instead of 501.
    Transaction tx(db);
    for (int i = 0; i < 501; ++i) {
      store::insert_transaction(db, {"t_" + std::to_string(i), budget, current, "2025-01-01", -1,
                                     "", "", "", std::nullopt, "", "manual", "now"});
    }
    tx.commit();
  }
  Answer page = list("limit=100000");
  EXPECT_EQ(page.body["transactions"].size(), 500u);
  EXPECT_EQ(page.body["total"], 501);
}

// Two rows have the opposite amount but must not be taken: the decoy is only a day away, nearer
// than the right one, but in the same account, and the other is in savings but 50 days away,
// beyond kTransferDays. The right one is two days away and is added last, so taking the first
// match would fail too.
TEST_F(TransactionsTest, ATransferPairsWithTheOppositeTransactionInAnotherAccount) {
  std::string out = add(current, "2025-01-10", -20000, "To savings");
  std::string decoy = add(current, "2025-01-11", 20000, "Same account, not a pair");
  std::string far = add(savings, "2025-03-01", 20000, "Too far away");
  std::string in = add(savings, "2025-01-12", 20000, "From current");
  // Only the outgoing side is changed; the list of transfers below shows that its partner was
  // marked along with it.
  Answer made = svc.call("PATCH", b("/transactions/" + out), token, json{{"transfer", true}});
  EXPECT_EQ(made.status, 200);
  Answer detail = svc.call("GET", b("/transactions/" + out), token);
  ASSERT_TRUE(detail.body.contains("transfer_pair")) << detail.raw;
  EXPECT_EQ(detail.body["transfer_pair"]["account_id"], savings);
  EXPECT_EQ(detail.body["transfer_pair"]["amount"], 20000);
  EXPECT_EQ(detail.body["transfer_pair"]["date"], "2025-01-12");
  EXPECT_EQ(ids(list("category=transfers")), (std::vector<std::string>{in, out}));
  // Uncategorised leaves transfers out.
  EXPECT_EQ(ids(list("category=none")), (std::vector<std::string>{far, decoy}));
  // Undone from the other side, both sides stop being a transfer.
  svc.call("PATCH", b("/transactions/" + in), token, json{{"transfer", false}});
  EXPECT_EQ(list("category=transfers").body["total"], 0);
  // Without an opposite transaction it is a transfer on its own.
  std::string lonely = add(current, "2025-05-01", -777, "Cash machine");
  svc.call("PATCH", b("/transactions/" + lonely), token, json{{"transfer", true}});
  Answer alone = svc.call("GET", b("/transactions/" + lonely), token);
  // A transfer is recognised by its transfer_id, which is set even when no row has the opposite
  // amount; only transfer_pair is then left out.
  EXPECT_TRUE(alone.body["transaction"]["transfer_id"].is_string());
  EXPECT_FALSE(alone.body.contains("transfer_pair"));
}

TEST_F(TransactionsTest, ChangingTheCategoryMarksItTheUsersChoiceAndLearnsNothingYet) {
  std::string id = add(current, "2025-01-03", -1250, "Tesco");
  {
    Db db(svc.db_path());
    // Makes the row look categorised by the AI, so that the change has a source and a confidence
    // to replace.
    db.prepare("UPDATE transactions SET cat_source = 'ai', cat_confidence = 0.7 WHERE id = ?")
        .bind(1, id)
        .run();
  }
  Answer changed = svc.call("PATCH", b("/transactions/" + id), token, json{{"category_id", food}});
  EXPECT_EQ(changed.body["learned"], false);
  json tx = svc.call("GET", b("/transactions/" + id), token).body["transaction"];
  EXPECT_EQ(tx["category_id"], food);
  EXPECT_EQ(tx["cat_source"], "user");
  // The confidence belonged to the AI's choice and must not outlive it.
  EXPECT_TRUE(tx["cat_confidence"].is_null());
  // A null category_id takes the category away, and the memo sent in the same request is stored as
  // well.
  svc.call("PATCH", b("/transactions/" + id), token,
           json{{"category_id", nullptr}, {"memo", "weekly shop"}});
  tx = svc.call("GET", b("/transactions/" + id), token).body["transaction"];
  EXPECT_TRUE(tx["category_id"].is_null());
  EXPECT_EQ(tx["memo"], "weekly shop");
}

TEST_F(TransactionsTest, APlannedLinkNeedsAPlannedItemOfThisBudget) {
  std::string id = add(current, "2025-01-03", -1250, "Gym");
  // An id that matches no planned item is refused with 400 instead of being stored as a dangling
  // link.
  EXPECT_EQ(svc.call("PATCH", b("/transactions/" + id), token,
                     json{{"planned_id", "p_unknown"}, {"planned_date", "2025-01-01"}})
                .status,
            400);
  {
    Db db(svc.db_path());
    db.prepare(
          "INSERT INTO planned_items (id, budget_id, name, amount, created_at) "
          "VALUES ('p_gym', ?, 'Gym', -1250, '2025-01-01T00:00:00Z')")
        .bind(1, budget)
        .run();
  }
  // Shows that the service sees the inserted item before a link to it is tried.
  EXPECT_EQ(svc.call("GET", b("/planned"), token).body["planned"][0]["name"], "Gym");
  svc.call("PATCH", b("/transactions/" + id), token,
           json{{"planned_id", "p_gym"}, {"planned_date", "2025-01-01"}});
  EXPECT_EQ(ids(list("planned=p_gym")), std::vector<std::string>{id});
  json tx = svc.call("GET", b("/transactions/" + id), token).body["transaction"];
  EXPECT_EQ(tx["planned_date"], "2025-01-01");
  // The date only has meaning with the item: clearing planned_id clears planned_date too, even
  // though the request still sends one.
  svc.call("PATCH", b("/transactions/" + id), token,
           json{{"planned_id", nullptr}, {"planned_date", "2025-01-01"}});
  tx = svc.call("GET", b("/transactions/" + id), token).body["transaction"];
  EXPECT_TRUE(tx["planned_id"].is_null());
  EXPECT_TRUE(tx["planned_date"].is_null());
}

TEST_F(TransactionsTest, OnlyTransactionsAddedByHandCanBeDeleted) {
  std::string manual = add(current, "2025-01-03", -1250, "Tesco");
  std::string imported = add(current, "2025-01-04", -500, "Boots");
  {
    Db db(svc.db_path());
    // Deleting goes by the source column, so changing it is enough to make a hand-added row count
    // as imported.
    db.prepare("UPDATE transactions SET source = 'import' WHERE id = ?").bind(1, imported).run();
  }
  Answer refused = svc.call("DELETE", b("/transactions/" + imported), token);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(svc.call("DELETE", b("/transactions/" + manual), token).status, 200);
  // The refused row is still there and the other is gone.
  EXPECT_EQ(ids(list("")), std::vector<std::string>{imported});
  // The totals and the account's figures no longer hold it.
  Answer after = list("");
  EXPECT_EQ(after.body["total"], 1);
  // The sum was -1750 with both rows; taking away -1250 leaves -500.
  EXPECT_EQ(after.body["sum"], -500);
  EXPECT_EQ(list("account=" + current).body["sum"], -500);
  json account = svc.call("GET", b("/accounts"), token).body["accounts"][0];
  EXPECT_EQ(account["count"], 1);
  EXPECT_EQ(account["last_date"], "2025-01-04");
}

TEST_F(TransactionsTest, TheDetailListsTheChangesThatTouchedIt) {
  std::string id = add(current, "2025-01-03", -1250, "Tesco");
  {
    Db db(svc.db_path());
    // A change belongs to a transaction through target and target_id together. Its data column
    // holds JSON as text.
    db.prepare(
          "INSERT INTO ai_changes (id, budget_id, kind, status, actor, confidence, at, target, "
          "target_id, data) VALUES ('ch_1', ?, 'categorise', 'applied', 'ai', 0.9, "
          "'2025-01-03T10:00:00Z', 'transaction', ?, ?)")
        .bind(1, budget)
        .bind(2, id)
        .bind(3, R"({"summary":"Put in Groceries","reason":"Tesco is a supermarket"})")
        .run();
  }
  Answer detail = svc.call("GET", b("/transactions/" + id), token);
  ASSERT_EQ(detail.body["changes"].size(), 1u);
  // Refers into detail.body, so `detail` must stay alive while it is used. The stored text has to
  // come back as an object, whose fields can be read below.
  const json& change = detail.body["changes"][0];
  EXPECT_EQ(change["status"], "applied");
  EXPECT_EQ(change["at"], "2025-01-03T10:00:00Z");
  EXPECT_EQ(change["data"]["summary"], "Put in Groceries");
  EXPECT_EQ(change["data"]["reason"], "Tesco is a supermarket");
}

}  // namespace
}  // namespace tarvel
