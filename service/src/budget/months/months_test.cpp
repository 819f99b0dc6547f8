// The month calls and the category edits over HTTP, against a real service: figures from stored
// transactions, amounts that carry on, suggestions, and who may do what.
#include "budget/months/months.h"

#include <gtest/gtest.h>

#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// Each test gets its own service and a household with an owner, a plain member, two accounts and
// three categories. Most helpers write as the owner, while month() reads as the member, so the
// tests also show that a member may see the figures.
class MonthsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = svc.add_user("owner@example.com", "Olive Owner");
    member = svc.add_user("member@example.com", "Mo Member");
    budget = svc.call("POST", "/api/households", owner, json{{"name", "Our house"}}).body["id"];
    svc.add_member(budget, "member@example.com", "member");
    ASSERT_EQ(svc.call("POST", b("/terms"), owner, json{{"accept", true}}).status, 200);
    // With the starter set turned off, the three categories added below are the only ones, which
    // the tests that count lines rely on.
    ASSERT_EQ(
        svc.call("POST", b("/setup"), owner, json{{"month_start", 1}, {"starter", false}}).status,
        200);
    current = add_account("Current");
    savings = add_account("Savings");
    food = add_category("Food", "expense");
    pay = add_category("Pay", "income");
    rent = add_category("Rent", "expense");
  }

  std::string b(const std::string& rest) const { return "/api/b/" + budget + rest; }

  std::string add_account(const std::string& name) {
    return svc
        .call("POST", b("/accounts"), owner,
              json{{"name", name}, {"kind", "current"}, {"opening_date", "2024-01-01"}})
        .body["id"];
  }
  std::string add_category(const std::string& name, const std::string& kind) {
    return svc.call("POST", b("/categories"), owner, json{{"name", name}, {"kind", kind}})
        .body["id"];
  }
  std::string add_tx(const std::string& date, std::int64_t amount, const json& category,
                     const std::string& account = "") {
    // An empty account means the current account.
    Answer a = svc.call("POST", b("/transactions"), owner,
                        json{{"account_id", account.empty() ? current : account},
                             {"date", date},
                             {"amount", amount},
                             {"payee", "Shop"},
                             {"category_id", category},
                             {"memo", ""}});
    // ASSERT_EQ can't be used in a function that returns a value, so a refused transaction is
    // reported here and the test carries on with an empty id.
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body.value("id", "");
  }
  void set_start(int day) {
    ASSERT_EQ(svc.call("PUT", b("/settings"), owner, json{{"month_start", day}}).status, 200);
  }
  json month(const std::string& key) {
    Answer a = svc.call("GET", b("/month/" + key), member);
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body;
  }
  // Gives JSON null when the category has no line. Indexing that result gives null again, so a
  // comparison with a figure fails instead of crashing.
  static json line(const json& view, const std::string& category) {
    for (const auto& l : view["categories"]) {
      if (l["category_id"] == category) return l;
    }
    return nullptr;
  }
  // Returns only the status, so that callers can assert on it; an empty token means the owner.
  int put_amount(const std::string& key, const std::string& category, const json& amount,
                 const std::string& token = "") {
    return svc
        .call("PUT", b("/month/" + key + "/" + category), token.empty() ? owner : token,
              json{{"amount", amount}})
        .status;
  }

  TestService svc;
  std::string owner, member, budget, current, savings, food, pay, rent;
};

// A month's key names the calendar month it starts in, so with day 25 the key 2025-12 covers 25
// December to 24 January.
TEST_F(MonthsTest, AMonthStartingOnThe25thCountsItsOwnDaysAcrossTheYearsEnd) {
  set_start(25);
  add_tx("2025-12-24", -100, food);    // November's month
  add_tx("2025-12-25", -2000, food);   // first day of December's month
  add_tx("2026-01-24", -3000, food);   // its last day
  add_tx("2026-01-25", -50000, food);  // January's month
  json view = month("2025-12");
  EXPECT_EQ(view["from"], "2025-12-25");
  EXPECT_EQ(view["to"], "2026-01-24");
  EXPECT_EQ(view["previous"], "2025-11");
  EXPECT_EQ(view["next"], "2026-01");
  // The two transactions on the boundary days count, 2000 + 3000; the ones a day outside on either
  // side would give 5100 or 55000.
  EXPECT_EQ(line(view, food)["spent"], 5000);
  EXPECT_EQ(view["totals"]["spent"], 5000);

  // A short month is no special case: the range still ends the day before the next 25th.
  json feb = month("2026-02");
  EXPECT_EQ(feb["from"], "2026-02-25");
  EXPECT_EQ(feb["to"], "2026-03-24");
}

TEST_F(MonthsTest, TransfersNeverCountAndIncomeRefundsAndUncategorisedAreKeptApart) {
  add_tx("2025-03-02", -4000, food);
  add_tx("2025-03-03", 1500, food);  // a refund
  add_tx("2025-03-04", 250000, pay);
  add_tx("2025-03-05", -700, nullptr);
  add_tx("2025-03-05", 9900, nullptr);  // money in without a category is not "out"
  // A transfer between the two accounts, even one given a category, counts nowhere.
  std::string out = add_tx("2025-03-06", -20000, food, current);
  add_tx("2025-03-06", 20000, nullptr, savings);
  // Only the outgoing side is marked. Were it still counted, food would show 22500 spent instead
  // of 2500.
  ASSERT_EQ(svc.call("PATCH", b("/transactions/" + out), owner, json{{"transfer", true}}).status,
            200);
  ASSERT_EQ(put_amount("2025-03", food, 10000), 200);
  ASSERT_EQ(put_amount("2025-03", pay, 240000), 200);

  json view = month("2025-03");
  // The refund lowers what was spent, 4000 - 1500, instead of counting as income. That leaves 7500
  // of the 10000 set.
  EXPECT_EQ(line(view, food)["spent"], 2500);
  EXPECT_EQ(line(view, food)["left"], 7500);
  // For an income category, spent holds what was received.
  EXPECT_EQ(line(view, pay)["spent"], 250000);
  EXPECT_EQ(line(view, rent)["spent"], 0);
  // Comparing the whole object also catches a total that is added or renamed. The 9900 that came
  // in without a category appears in none of them.
  EXPECT_EQ(view["totals"], (json{{"income_budgeted", 240000},
                                  {"income_received", 250000},
                                  {"income_planned_left", 0},
                                  {"budgeted", 10000},
                                  {"spent", 2500},
                                  {"planned_left", 0},
                                  {"uncategorised_out", 700}}));
  // Rent moved nothing and has no amount, yet it still has a line.
  EXPECT_EQ(view["categories"].size(), 3u);
}

TEST_F(MonthsTest, AmountsCarryOnAndKeepTheirMonthWhenTheMonthStartChanges) {
  // With no amount set and nothing planned, the figure is 0 and marked as the plan's; set_by says
  // user even then, so from_plan is what tells the two apart.
  json before = line(month("2025-04"), food);
  EXPECT_EQ(before["budgeted"], 0);
  EXPECT_EQ(before["from_plan"], true);
  EXPECT_EQ(before["set_by"], "user");
  ASSERT_EQ(put_amount("2025-04", food, 30000), 200);
  // Setting 0 ends the 30000 from this month on, as any other amount would.
  ASSERT_EQ(put_amount("2025-07", food, 0), 200);
  // The months cover the time before the first amount, the month it was set, a later month that
  // inherits it, the switch to 0, and the following year.
  const std::pair<const char*, int> expected[] = {
      {"2025-03", 0}, {"2025-04", 30000}, {"2025-06", 30000}, {"2025-07", 0}, {"2026-02", 0}};
  // Amounts are tied to the month key and not to dates, so moving the start day from 1 to 25 must
  // leave every expected value as it is.
  for (int start : {1, 25}) {
    set_start(start);
    for (const auto& [key, amount] : expected) {
      SCOPED_TRACE(std::string(key) + " from day " + std::to_string(start));
      json l = line(month(key), food);
      EXPECT_EQ(l["budgeted"], amount);
      // Only the month before the first amount falls back to the plan; the 0 set for July counts
      // as set by hand.
      EXPECT_EQ(l["from_plan"], std::string(key) == "2025-03");
    }
  }
  // Setting it again for the same month replaces it.
  ASSERT_EQ(put_amount("2025-04", food, 12345), 200);
  // May has no amount of its own, so it follows the new April figure.
  EXPECT_EQ(line(month("2025-05"), food)["budgeted"], 12345);
}

TEST_F(MonthsTest, AmountsAreRefusedWhenWrongAndForOtherBudgetsOrMembers) {
  std::string other_owner = svc.add_user("other@example.com", "Other");
  std::string other_budget = svc.personal_budget(other_owner);
  ASSERT_EQ(
      svc.call("POST", "/api/b/" + other_budget + "/terms", other_owner, json{{"accept", true}})
          .status,
      200);
  std::string foreign = svc.call("POST", "/api/b/" + other_budget + "/categories", other_owner,
                                 json{{"name", "Theirs"}, {"kind", "expense"}})
                            .body["id"];
  // An empty id would turn the case below into a request for a different path, and its status
  // would prove nothing.
  ASSERT_FALSE(foreign.empty());

  struct Case {
    const char* name;
    std::string key, category;
    // Kept as JSON so that a case can send text or a fraction where whole pence belong.
    json amount;
    std::string token;
    int status;
  };
  // Each row is wrong in one respect only, so the status can be put down to that: 400 for a bad
  // value or key, 404 for a category this budget doesn't have, 403 for a caller who may not set
  // amounts.
  const Case cases[] = {
      {"negative", "2025-03", food, -500, owner, 400},
      {"not a number", "2025-03", food, "12.50", owner, 400},
      {"a fraction of a penny", "2025-03", food, 12.5, owner, 400},
      {"beyond ten billion pounds", "2025-03", food, 100'000'000'000'000, owner, 400},
      {"not a month", "2025-13", food, 500, owner, 400},
      {"a date", "2025-03-01", food, 500, owner, 400},
      {"another budget's category", "2025-03", foreign, 500, owner, 404},
      {"no such category", "2025-03", "c-nothing", 500, owner, 404},
      {"a member", "2025-03", food, 500, member, 403},
      {"someone outside", "2025-03", food, 500, other_owner, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = svc.call("PUT", b("/month/" + c.key + "/" + c.category), c.token,
                        json{{"amount", c.amount}});
    EXPECT_EQ(a.status, c.status) << a.raw;
    // A refusal has to carry a message as well as the status.
    EXPECT_FALSE(a.body.value("error", "").empty());
  }
  // None of the refused calls may have left an amount behind for food.
  EXPECT_EQ(line(month("2025-03"), food)["from_plan"], true);
  // Reading a month of another budget is refused; a wrong key is a 400.
  EXPECT_EQ(svc.call("GET", "/api/b/" + other_budget + "/month/2025-03", owner).status, 403);
  // The member may read months, so the 400 here is about the key and not about access.
  EXPECT_EQ(svc.call("GET", b("/month/March"), member).status, 400);
  EXPECT_EQ(svc.call("GET", b("/month/2025-3/suggest"), member).status, 400);
  // The foreign category's budget is untouched.
  Answer theirs = svc.call("GET", "/api/b/" + other_budget + "/month/2025-03", other_owner);
  // Had the refused call saved its 500 after all, this line would no longer come from the plan.
  EXPECT_EQ(theirs.body["categories"][0]["from_plan"], true);
}

TEST_F(MonthsTest, SuggestionsAverageTheThreeMonthsBeforeAPastMonth) {
  // April 2025 is long past, so its history is January to March.
  add_tx("2024-12-31", -99900, food);  // before the three months
  // Food nets 10000, 20000 and 30050 - 2000 = 28050 in the three months. That is 58050, or 19350 a
  // month, and the suggestion is the round figure 19400.
  add_tx("2025-01-10", -10000, food);
  add_tx("2025-02-10", -20000, food);
  add_tx("2025-03-10", -30050, food);
  add_tx("2025-03-12", 2000, food);    // refund
  add_tx("2025-04-01", -99900, food);  // the month itself is not history
  // Pay came in February alone, but the average still divides by three: 300000 becomes 100000.
  add_tx("2025-02-01", 300000, pay);
  // Set for January and never changed, this amount is still in force in April and so is the
  // current figure there.
  ASSERT_EQ(put_amount("2025-01", food, 15000), 200);
  std::string out = add_tx("2025-02-15", -50000, rent, current);
  add_tx("2025-02-15", 50000, nullptr, savings);
  ASSERT_EQ(svc.call("PATCH", b("/transactions/" + out), owner, json{{"transfer", true}}).status,
            200);

  Answer a = svc.call("GET", b("/month/2025-04/suggest"), member);
  ASSERT_EQ(a.status, 200) << a.raw;
  // Rent moved only as a transfer, so it has no history and gets none.
  EXPECT_EQ(a.body["suggestions"], (json::array({{{"category_id", food},
                                                  {"current", 15000},
                                                  {"average", 19350},
                                                  {"planned", 0},
                                                  {"suggested", 19400}},
                                                 {{"category_id", pay},
                                                  {"current", 0},
                                                  {"average", 100000},
                                                  {"planned", 0},
                                                  {"suggested", 100000}}})));
}

// Both months are taken from the service's own answers, so the test doesn't depend on the date it
// runs.
TEST_F(MonthsTest, SuggestionsOfAYoungBudgetAverageOnlyTheMonthsItHas) {
  // The budget's whole history is last month's rent.
  const std::string now = svc.call("GET", b(""), member).body["month"];
  const std::string last = month(now)["previous"];
  // The first day of last month's range is certain to fall inside that month.
  add_tx(month(last)["from"], -95000, rent);

  Answer a = svc.call("GET", b("/month/" + now + "/suggest"), member);
  ASSERT_EQ(a.status, 200) << a.raw;
  ASSERT_EQ(a.body["suggestions"].size(), 1u) << a.raw;
  EXPECT_EQ(a.body["suggestions"][0]["category_id"], rent);
  // Dividing by three would give about 31667; the months before the budget's first transaction
  // must not count.
  EXPECT_EQ(a.body["suggestions"][0]["average"], 95000);
  EXPECT_EQ(a.body["suggestions"][0]["suggested"], 95000);
}

TEST_F(MonthsTest, CategoriesAndGroupsAreEditedByManagersOnly) {
  // The spaces around the name are there to be trimmed; the list below has to show plain Bills.
  std::string group = svc.call("POST", b("/groups"), owner, json{{"name", "  Bills  "}}).body["id"];
  json full = {{"name", " Energy "}, {"group_id", group}, {"kind", "expense"},
               {"flexible", false},  {"protected", true}, {"priority", 300}};
  Answer added = svc.call("POST", b("/categories"), owner, full);
  ASSERT_EQ(added.status, 200) << added.raw;
  std::string energy = added.body["id"];
  // Reads the list afresh on each call, so it shows what was stored and not what a reply claimed.
  // The explicit json(nullptr) gives both returns the same type, which the lambda needs.
  auto find = [&](const std::string& id) {
    json list = svc.call("GET", b("/categories"), member).body["categories"];
    for (const auto& c : list) {
      if (c["id"] == id) return c;
    }
    return json(nullptr);
  };
  EXPECT_EQ(find(energy), (json{{"id", energy},
                                {"name", "Energy"},
                                {"group_id", group},
                                {"kind", "expense"},
                                {"archived", false},
                                {"flexible", false},
                                {"protected", true},
                                {"priority", 300}}));
  EXPECT_EQ(svc.call("GET", b("/categories"), member).body["groups"][0]["name"], "Bills");

  // Each field on its own, as the editor sends them all.
  ASSERT_EQ(svc.call("PATCH", b("/categories/" + energy), owner,
                     json{{"name", "Gas"},
                          {"group_id", nullptr},
                          {"kind", "income"},
                          {"flexible", true},
                          {"protected", false},
                          {"priority", 40}})
                .status,
            200);
  // A null group takes the category out of its group. Flexible and protected trade places in a
  // single request, which is allowed because they are never both true in the result.
  EXPECT_EQ(find(energy), (json{{"id", energy},
                                {"name", "Gas"},
                                {"group_id", nullptr},
                                {"kind", "income"},
                                {"archived", false},
                                {"flexible", true},
                                {"protected", false},
                                {"priority", 40}}));
  ASSERT_EQ(svc.call("PATCH", b("/groups/" + group), owner, json{{"name", "Household"}}).status,
            200);

  std::string other_owner = svc.add_user("other@example.com", "Other");
  std::string other_budget = svc.personal_budget(other_owner);
  svc.call("POST", "/api/b/" + other_budget + "/terms", other_owner, json{{"accept", true}});
  // A real group in a budget the owner has no part in, for the cases that must not reach across
  // budgets.
  std::string their_group =
      svc.call("POST", "/api/b/" + other_budget + "/groups", other_owner, json{{"name", "X"}})
          .body["id"];
  struct Case {
    const char* name;
    std::string method, path;
    json body;
    std::string token;
    int status;
  };
  // The first case sends only protected, and is refused because the edit above left the category
  // flexible: the rule is checked against the stored values too. Another budget's group is a 400
  // as a field value but a 404 when it is the thing being edited.
  const Case cases[] = {
      {"both flexible and protected",
       "PATCH",
       "/categories/" + energy,
       {{"protected", true}},
       owner,
       400},
      {"no name", "POST", "/categories", {{"name", "  "}, {"kind", "expense"}}, owner, 400},
      {"an unknown kind", "PATCH", "/categories/" + energy, {{"kind", "saving"}}, owner, 400},
      {"a priority out of range",
       "PATCH",
       "/categories/" + energy,
       {{"priority", 5000}},
       owner,
       400},
      {"another budget's group",
       "PATCH",
       "/categories/" + energy,
       {{"group_id", their_group}},
       owner,
       400},
      {"another budget's group, renamed",
       "PATCH",
       "/groups/" + their_group,
       {{"name", "Y"}},
       owner,
       404},
      {"a member renames", "PATCH", "/categories/" + energy, {{"name", "Mine"}}, member, 403},
      {"a member adds a group", "POST", "/groups", {{"name", "Mine"}}, member, 403},
      {"a member removes", "DELETE", "/categories/" + energy, nullptr, member, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<json> body;
    // A null body stands for sending none, as the DELETE case needs.
    if (!c.body.is_null()) body = c.body;
    Answer a = svc.call(c.method, b(c.path), c.token, body);
    EXPECT_EQ(a.status, c.status) << a.raw;
  }
  // The refused edits must leave nothing behind: neither the member's new name nor a change to the
  // flags.
  EXPECT_EQ(find(energy)["name"], "Gas");
  EXPECT_EQ(find(energy)["flexible"], true);
  // A second group here would mean that the member's POST had gone through.
  EXPECT_EQ(svc.call("GET", b("/categories"), member).body["groups"].size(), 1u);
}

TEST_F(MonthsTest, RemovingACategoryArchivesItWhenItHasTransactionsElseDeletesIt) {
  std::string spent = add_tx("2025-03-02", -4000, food);
  // This amount would carry into April, but once food is archived and has no spending there, only
  // rent's 90000 is left in that month's total.
  ASSERT_EQ(put_amount("2025-03", food, 5000), 200);
  // An amount alone doesn't keep a category: rent has no transactions, so it is deleted and not
  // archived.
  ASSERT_EQ(put_amount("2025-03", rent, 90000), 200);

  Answer archived = svc.call("DELETE", b("/categories/" + food), owner);
  ASSERT_EQ(archived.status, 200) << archived.raw;
  EXPECT_EQ(archived.body["archived"], true);
  // The transaction keeps its category, so the month still shows what was spent in it.
  EXPECT_EQ(svc.call("GET", b("/transactions/" + spent), member).body["transaction"]["category_id"],
            food);
  json view = month("2025-03");
  EXPECT_EQ(line(view, food)["spent"], 4000);
  EXPECT_EQ(view["totals"]["spent"], 4000);
  // A month where it moved nothing leaves it out of the totals.
  EXPECT_EQ(month("2025-04")["totals"]["budgeted"], 90000);

  Answer removed = svc.call("DELETE", b("/categories/" + rent), owner);
  ASSERT_EQ(removed.status, 200) << removed.raw;
  EXPECT_EQ(removed.body["archived"], false);
  json lists = svc.call("GET", b("/categories"), member).body;
  // Food, now archived, and pay are left.
  ASSERT_EQ(lists["categories"].size(), 2u);
  EXPECT_EQ(lists["categories"][0]["archived"], true);
  // The deleted category loses its line even in the month it had an amount for.
  EXPECT_TRUE(line(month("2025-03"), rent).is_null());
  // Once deleted, the category is unknown, so removing it again is a 404.
  EXPECT_EQ(svc.call("DELETE", b("/categories/" + rent), owner).status, 404);
}

}  // namespace
}  // namespace tarvel
