// A budget's calls never reach another budget's records: not through the address, and not
// through ids sent in a body, whether the other budget is one the user also belongs to or
// someone else's.
#include <gtest/gtest.h>

#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// One budget's records, made through the service (planned items directly: nothing adds them yet).
struct Records {
  // The empty account has no transactions, so when deleting it through the wrong budget is
  // refused, the budget is the reason and not the rule that keeps accounts in use.
  std::string budget, account, empty_account, group, category, planned, transaction;
};

// Sets up three budgets with the same kinds of records: the user's personal one, a household the
// same user made, and a stranger's. The household matters because the user's token is good for it,
// so a check of membership alone would let its ids through; they have to be checked against the
// budget in the address.
class BudgetIsolationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user = svc.add_user("user@example.com", "User");
    stranger = svc.add_user("stranger@example.com", "Stranger");
    mine = make(user, svc.personal_budget(user), "Mine");
    household =
        make(user, svc.call("POST", "/api/households", user, json{{"name", "House"}}).body["id"],
             "House");
    theirs = make(stranger, svc.personal_budget(stranger), "Theirs");
  }

  // Makes one of each record, the account before its transaction and the group before its
  // category, since the later calls send the earlier ids. A call that is refused answers no id,
  // and turning the missing value into a string throws, so a broken setup stops the test here. The
  // tag goes into the names so that a record found in the wrong place shows whose it is.
  Records make(const std::string& token, const std::string& budget, const std::string& tag) {
    Records r;
    r.budget = budget;
    std::string base = "/api/b/" + budget;
    r.account = svc.call("POST", base + "/accounts", token,
                         json{{"name", tag + " account"}, {"opening_date", "2025-01-01"}})
                    .body["id"];
    r.empty_account =
        svc.call("POST", base + "/accounts", token, json{{"name", tag + " empty"}}).body["id"];
    r.group = svc.call("POST", base + "/groups", token, json{{"name", tag + " group"}}).body["id"];
    r.category = svc.call("POST", base + "/categories", token,
                          json{{"name", tag + " category"}, {"group_id", r.group}})
                     .body["id"];
    r.transaction = svc.call("POST", base + "/transactions", token,
                             json{{"account_id", r.account},
                                  {"date", "2025-03-01"},
                                  {"amount", -500},
                                  {"payee", tag + " payee"},
                                  {"memo", tag + " memo"}})
                        .body["id"];
    // The three budgets share one table, so the tag also keeps these ids apart: p_Mine, p_House
    // and p_Theirs.
    r.planned = "p_" + tag;
    // A connection of its own to the service's database file, closed when the function returns.
    Db db(svc.db_path());
    db.prepare(
          "INSERT INTO planned_items (id, budget_id, name, amount, created_at) "
          "VALUES (?, ?, ?, -500, '2025-01-01T00:00:00Z')")
        .bind(1, r.planned)
        .bind(2, budget)
        .bind(3, tag + " plan")
        .run();
    return r;
  }

  std::string in_mine(const std::string& rest) const { return "/api/b/" + mine.budget + rest; }

  // Everything a budget shows, to see that refused calls changed nothing.
  std::string snapshot(const Records& r, const std::string& token) const {
    std::string base = "/api/b/" + r.budget;
    // The raw answers are joined as text, so a change in any value they show, a balance or a memo
    // for instance, makes the two snapshots differ. The token has to be one that may read this
    // budget.
    return svc.call("GET", base + "/accounts", token).raw +
           svc.call("GET", base + "/categories", token).raw +
           svc.call("GET", base + "/transactions", token).raw +
           svc.call("GET", base + "/transactions/" + r.transaction, token).raw;
  }

  TestService svc;
  std::string user, stranger;
  Records mine, household, theirs;
};

// Sends the ids of another budget's records to the user's own budget, first the household's and
// then the stranger's: 14 calls for each, 28 in all. An id in the address is answered with 404, as
// if the record didn't exist, and an id in the body with 400. Both budgets must give the same
// answers, so belonging to the other budget makes no difference.
TEST_F(BudgetIsolationTest, IdsOfAnotherBudgetAreRefusedWhereverTheyAreSent) {
  struct Case {
    std::string method;
    std::string path;  // under the user's own budget
    json body;         // null: none
    int status;
    // Compared with the whole error text, not searched for within it.
    std::string error_has;
  };
  // Taken once before both rounds and compared after them, so none of the 28 calls may leave a
  // trace.
  std::string before_household = snapshot(household, user);
  std::string before_theirs = snapshot(theirs, stranger);
  std::string before_mine = snapshot(mine, user);
  for (const Records* other : {&household, &theirs}) {
    const Records& o = *other;
    std::vector<Case> cases = {
        {"POST", "/transactions",
         json{{"account_id", o.account}, {"date", "2025-03-02"}, {"amount", -1}}, 400,
         "Choose one of this budget's accounts."},
        {"POST", "/transactions",
         json{{"account_id", mine.account},
              {"date", "2025-03-02"},
              {"amount", -1},
              {"category_id", o.category}},
         400, "That category isn't in this budget."},
        {"PATCH", "/transactions/" + mine.transaction, json{{"category_id", o.category}}, 400,
         "That category isn't in this budget."},
        {"PATCH", "/transactions/" + mine.transaction,
         json{{"planned_id", o.planned}, {"planned_date", "2025-03-01"}}, 400,
         "That planned item isn't in this budget's plan."},
        {"GET", "/transactions/" + o.transaction, nullptr, 404, "There is no such transaction."},
        {"PATCH", "/transactions/" + o.transaction, json{{"memo", "changed"}}, 404,
         "There is no such transaction."},
        {"DELETE", "/transactions/" + o.transaction, nullptr, 404, "There is no such transaction."},
        {"PATCH", "/accounts/" + o.account, json{{"name", "changed"}}, 404,
         "There is no such account."},
        {"DELETE", "/accounts/" + o.empty_account, nullptr, 404, "There is no such account."},
        {"POST", "/categories", json{{"name", "New"}, {"group_id", o.group}}, 400,
         "That group isn't in this budget."},
        {"PATCH", "/categories/" + mine.category, json{{"group_id", o.group}}, 400,
         "That group isn't in this budget."},
        {"PATCH", "/categories/" + o.category, json{{"name", "changed"}}, 404,
         "There is no such category."},
        {"DELETE", "/categories/" + o.category, nullptr, 404, "There is no such category."},
        {"PATCH", "/groups/" + o.group, json{{"name", "changed"}}, 404, "There is no such group."},
    };
    for (const auto& c : cases) {
      // The same two expectations serve every case; this names the call in a failure's output.
      SCOPED_TRACE(c.method + " " + c.path + " " + (c.body.is_null() ? "" : c.body.dump()));
      // Stays empty for a null body, so the call is made with no body rather than with a JSON
      // null.
      std::optional<json> body;
      if (!c.body.is_null()) body = c.body;
      Answer answer = svc.call(c.method, in_mine(c.path), user, body);
      EXPECT_EQ(answer.status, c.status) << answer.raw;
      EXPECT_EQ(answer.body.value("error", ""), c.error_has);
    }
  }
  // The status alone wouldn't show a call that wrote something and was refused afterwards. The
  // user's own budget is compared as well, since several cases try to attach foreign ids to its
  // records.
  EXPECT_EQ(snapshot(household, user), before_household);
  EXPECT_EQ(snapshot(theirs, stranger), before_theirs);
  EXPECT_EQ(snapshot(mine, user), before_mine);
}

TEST_F(BudgetIsolationTest, ListsAndTheExportHoldOnlyTheBudgetsOwnRecords) {
  // No filter, then another budget's account and category as filters. An empty list passes too:
  // what counts is that nothing foreign turns up, however the filter is treated.
  for (const std::string& filter :
       {std::string(""), "account=" + household.account, "category=" + household.category}) {
    SCOPED_TRACE(filter);
    Answer list = svc.call("GET", in_mine("/transactions?" + filter), user);
    for (const auto& t : list.body["transactions"]) EXPECT_EQ(t["id"], mine.transaction);
  }
  Answer accounts = svc.call("GET", in_mine("/accounts"), user);
  // The two that make() added to this budget, with the one holding the transaction expected first.
  ASSERT_EQ(accounts.body["accounts"].size(), 2u);
  EXPECT_EQ(accounts.body["accounts"][0]["name"], "Mine account");
  // The balance and count are the account's own.
  EXPECT_EQ(accounts.body["accounts"][0]["balance"], -500);
  EXPECT_EQ(accounts.body["accounts"][0]["count"], 1);
  Answer file = svc.call("GET", in_mine("/export.csv"), user);
  // Finding the budget's own payee first shows that the file has content, so the two absences
  // below mean something.
  EXPECT_NE(file.raw.find("Mine payee"), std::string::npos);
  EXPECT_EQ(file.raw.find("House payee"), std::string::npos);
  EXPECT_EQ(file.raw.find("Theirs payee"), std::string::npos);
  Answer planned = svc.call("GET", in_mine("/planned"), user);
  // All three budgets have a planned item in the same table; one may be listed here.
  ASSERT_EQ(planned.body["planned"].size(), 1u);
  EXPECT_EQ(planned.body["planned"][0]["id"], mine.planned);
}

// The user's transaction is -500 on 1 March and the household's is 500 on 2 March, so by amount
// and date they would fit as two sides of a transfer. Marking the first as a transfer must still
// leave it without a pair.
TEST_F(BudgetIsolationTest, ATransferNeverPairsWithAnotherBudgetsTransaction) {
  // The exact opposite, a day later, but in the household budget.
  std::string opposite =
      svc.call("POST", "/api/b/" + household.budget + "/transactions", user,
               json{{"account_id", household.account}, {"date", "2025-03-02"}, {"amount", 500}})
          .body["id"];
  ASSERT_EQ(svc.call("PATCH", in_mine("/transactions/" + mine.transaction), user,
                     json{{"transfer", true}})
                .status,
            200);
  Answer detail = svc.call("GET", in_mine("/transactions/" + mine.transaction), user);
  // The mark itself is kept: the transaction has a transfer id although no other side was found.
  EXPECT_TRUE(detail.body["transaction"]["transfer_id"].is_string());
  EXPECT_FALSE(detail.body.contains("transfer_pair"));
  Answer theirs_side =
      svc.call("GET", "/api/b/" + household.budget + "/transactions/" + opposite, user);
  // The household's transaction must stay unmarked as well, or the call would have written into
  // another budget.
  EXPECT_TRUE(theirs_side.body["transaction"]["transfer_id"].is_null());
}

TEST_F(BudgetIsolationTest, ATransactionShowsOnlyItsOwnBudgetsTransferSideAndChanges) {
  {
    // Records that point across budgets, as no call would make them.
    Db db(svc.db_path());
    // Both rows get the same transfer id, so looking up the other side by that id alone would find
    // the household's transaction.
    db.prepare("UPDATE transactions SET transfer_id = 'x_shared' WHERE id IN (?, ?)")
        .bind(1, mine.transaction)
        .bind(2, household.transaction)
        .run();
    // The change belongs to the household but names the user's transaction as its target, so a
    // lookup by target alone would show it.
    db.prepare(
          "INSERT INTO ai_changes (id, budget_id, kind, status, actor, at, target, target_id, "
          "data) "
          "VALUES ('ch_other', ?, 'categorise', 'applied', 'ai', '2025-03-01T00:00:00Z', "
          "'transaction', ?, '{}')")
        .bind(1, household.budget)
        .bind(2, mine.transaction)
        .run();
  }
  Answer detail = svc.call("GET", in_mine("/transactions/" + mine.transaction), user);
  // Checked first, because an error answer would have no transfer_pair either.
  ASSERT_EQ(detail.status, 200);
  EXPECT_FALSE(detail.body.contains("transfer_pair"));
  EXPECT_EQ(detail.body["changes"].size(), 0u);
}

}  // namespace
}  // namespace tarvel
