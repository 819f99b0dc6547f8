// The plan's calls over HTTP: who may do what, the due list and the items' next and last
// payments, and matching as transactions arrive and as the plan changes.
#include "ledger/planned.h"

#include <gtest/gtest.h>

#include "budget/plan/schedule_calendar.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// A date `n` days from today, since the due list and matching work around today.
std::string rel(int n) { return format_date(date_of(day_of(today()) + std::chrono::days{n})); }

// Gives each test its own service and a shared budget with an owner, a plain member, an account
// and the category "Housing". The helpers go through the HTTP calls, so the tests also cover the
// routes and the rights checks.
class PlannedTest : public ::testing::Test {
 protected:
  // The order matters: both users exist before the member is added by address, and the budget
  // exists before the calls on its path. The month starts on the 1st, so that the budget month is
  // the calendar month, which the due list test relies on.
  void SetUp() override {
    owner = svc.add_user("owner@example.com", "Olive Owner");
    member = svc.add_user("member@example.com", "Mo Member");
    budget = svc.call("POST", "/api/households", owner, json{{"name", "Home"}}).body["id"];
    svc.add_member(budget, "member@example.com", "member");
    svc.call("POST", b("/terms"), owner, json{{"accept", true}});
    svc.call("POST", b("/setup"), owner, json{{"month_start", 1}, {"starter", false}});
    account = svc.call("POST", b("/accounts"), owner, json{{"name", "Current"}}).body["id"];
    housing = svc.call("POST", b("/categories"), owner, json{{"name", "Housing"}}).body["id"];
  }
  std::string b(const std::string& rest) const { return "/api/b/" + budget + rest; }

  // A complete, valid body for a monthly item; tests change single fields of it. It names this
  // budget's "Housing" category, so a test that posts it to another budget has to set the category
  // to null first.
  json item(const std::string& name, std::int64_t amount, const std::string& start,
            const std::string& words = "") const {
    return {{"name", name},
            {"amount", amount},
            {"category_id", housing},
            {"account_id", nullptr},
            {"match", words},
            {"tolerance_pct", 10},
            {"active", true},
            {"schedule",
             {{"freq", "monthly"},
              {"start", start},
              {"end", nullptr},
              {"day", nullptr},
              {"last_working", false},
              {"shift", "none"}}}};
  }
  // Answers an empty id when the call is refused. The failed expectation is reported, but the test
  // goes on.
  std::string add_item(const json& body) {
    Answer a = svc.call("POST", b("/planned"), owner, body);
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body.value("id", "");
  }
  // Posts as the member, not the owner, so these tests also show that a plain member's
  // transactions are matched to the plan.
  std::string add_tx(const std::string& date, std::int64_t amount, const std::string& payee) {
    return svc
        .call("POST", b("/transactions"), member,
              json{{"account_id", account}, {"date", date}, {"amount", amount}, {"payee", payee}})
        .body["id"];
  }
  // The answer holds the stored row under "transaction" and its change log entries under
  // "changes".
  json tx(const std::string& id) { return svc.call("GET", b("/transactions/" + id), owner).body; }
  // Answers JSON null when no item has the name, which lets a test check that an item was not
  // stored.
  json planned_named(const std::string& name) {
    Answer list = svc.call("GET", b("/planned"), member);
    for (const auto& p : list.body["planned"]) {
      if (p["name"] == name) return p;
    }
    return nullptr;
  }

  TestService svc;
  std::string owner, member, budget, account, housing;
};

// A member may read the plan and the due list, but gets 403 for adding, changing and deleting. The
// second half checks that ids don't reach across two budgets of the same owner.
TEST_F(PlannedTest, MembersSeeThePlanButOnlyManagersChangeIt) {
  std::string id = add_item(item("Rent", -95000, rel(-3), "HOMELET"));
  EXPECT_EQ(svc.call("GET", b("/planned"), member).body["planned"].size(), 1u);
  EXPECT_EQ(svc.call("GET", b("/planned/due"), member).status, 200);
  EXPECT_EQ(svc.call("POST", b("/planned"), member, item("Gym", -3000, rel(0))).status, 403);
  EXPECT_EQ(svc.call("PATCH", b("/planned/" + id), member, json{{"active", false}}).status, 403);
  EXPECT_EQ(svc.call("DELETE", b("/planned/" + id), member).status, 403);
  // The refused PATCH asked for false, so true shows that it changed nothing.
  EXPECT_EQ(planned_named("Rent")["active"], true);

  // Another budget's item, category and account are not reachable from here.
  std::string other = svc.personal_budget(owner);
  std::string base = "/api/b/" + other;
  svc.call("POST", base + "/terms", owner, json{{"accept", true}});
  std::string theirs =
      svc.call("POST", base + "/planned", owner, item("Theirs", -100, rel(0))).body.value("id", "");
  // (that item named this budget's category: refused)
  EXPECT_TRUE(theirs.empty());
  json plain = item("Theirs", -100, rel(0));
  plain["category_id"] = nullptr;
  theirs = svc.call("POST", base + "/planned", owner, plain).body["id"];
  // The item exists and the owner manages both budgets, yet the answer is 404, because the lookup
  // goes by the budget in the path.
  EXPECT_EQ(svc.call("PATCH", b("/planned/" + theirs), owner, json{{"name", "Mine"}}).status, 404);
  EXPECT_EQ(svc.call("DELETE", b("/planned/" + theirs), owner).status, 404);
  std::string their_account =
      svc.call("POST", base + "/accounts", owner, json{{"name", "Theirs"}}).body["id"];
  // Here the item is found and the foreign account is what fails, so the answer is 400 and not
  // 404.
  EXPECT_EQ(
      svc.call("PATCH", b("/planned/" + id), owner, json{{"account_id", their_account}}).status,
      400);
}

TEST_F(PlannedTest, FaultyItemsAreRefusedWithAMessage) {
  struct Case {
    const char* what;
    json change;
  };
  // Each case spoils one field of a body that is otherwise valid, so a refusal can only come from
  // that field. The name of two spaces is there because it becomes empty once trimmed.
  const std::vector<Case> cases = {
      {"no name", {{"name", "  "}}},
      {"no amount", {{"amount", nullptr}}},
      {"tolerance over 50", {{"tolerance_pct", 51}}},
      {"unknown frequency", {{"schedule", {{"freq", "daily"}, {"start", rel(0)}}}}},
      {"day 32", {{"schedule", {{"freq", "monthly"}, {"start", rel(0)}, {"day", 32}}}}},
      {"end before start",
       {{"schedule", {{"freq", "monthly"}, {"start", rel(0)}, {"end", rel(-1)}}}}},
  };
  for (const auto& c : cases) {
    json body = item("Rent", -95000, rel(0));
    // update replaces whole top-level values, so a case with a schedule sends just the keys listed
    // there, without the other keys from item().
    body.update(c.change);
    Answer a = svc.call("POST", b("/planned"), owner, body);
    EXPECT_EQ(a.status, 400) << c.what;
    EXPECT_FALSE(a.body.value("error", "").empty()) << c.what;
  }
  // The item is read before it is inserted, so a refused body must leave the plan empty.
  EXPECT_TRUE(svc.call("GET", b("/planned"), owner).body["planned"].empty());
}

TEST_F(PlannedTest, APaymentThatArrivesIsMatchedAtOnce) {
  std::string rent = add_item(item("Rent", -95000, rel(-40), "HOMELET"));
  // Due 40 days ago and paid 39 days ago: the link must carry the due date, while "last_paid"
  // further down shows the day of the payment.
  std::string id = add_tx(rel(-39), -95000, "DD HOMELET LTD");
  json detail = tx(id);
  EXPECT_EQ(detail["transaction"]["planned_id"], rent);
  EXPECT_EQ(detail["transaction"]["planned_date"], rel(-40));
  EXPECT_EQ(detail["transaction"]["category_id"], housing);
  EXPECT_EQ(detail["transaction"]["cat_source"], "plan");
  // Stops the test if the count is wrong, since the lines below read the first entry.
  ASSERT_EQ(detail["changes"].size(), 1u);
  const json& change = detail["changes"][0];
  EXPECT_EQ(change["kind"], "match");
  EXPECT_EQ(change["status"], "applied");
  EXPECT_EQ(change["actor"], "plan");
  EXPECT_TRUE(change["confidence"].is_number());
  // The payment had no category before the match, so it took "Housing" from the item, with "plan"
  // as the source.
  EXPECT_EQ(change["data"]["before"]["category_id"], nullptr);
  EXPECT_EQ(change["data"]["after"]["planned_id"], rent);
  EXPECT_NE(change["data"]["summary"].get<std::string>().find("Rent"), std::string::npos);

  json listed = planned_named("Rent");
  EXPECT_EQ(listed["last_paid"]["date"], rel(-39));
  EXPECT_EQ(listed["last_paid"]["amount"], -95000);
  EXPECT_TRUE(listed["next"].is_object());
}

// Adding an item matches payments from the last 550 days, so one from 10 days ago is found. The
// item has no statement words: its name, the equal amount and the same day are enough for a sure
// match with "NETFLIX.COM".
TEST_F(PlannedTest, APaymentStoredBeforeItsItemIsMatchedWhenTheItemIsAdded) {
  std::string id = add_tx(rel(-10), -1099, "NETFLIX.COM");
  EXPECT_TRUE(tx(id)["transaction"]["planned_id"].is_null());
  std::string netflix = add_item(item("Netflix", -1099, rel(-10)));
  EXPECT_EQ(tx(id)["transaction"]["planned_id"], netflix);
  EXPECT_EQ(tx(id)["transaction"]["planned_date"], rel(-10));
}

TEST_F(PlannedTest, AnUnsureMatchWaitsForReviewAndIsNotOfferedTwice) {
  add_item(item("Rent", -95000, rel(-20), "HOMELET"));
  // Amount and day agree, but the text holds neither "HOMELET" nor "Rent", so the match is only
  // proposed and the payment stays unlinked.
  std::string id = add_tx(rel(-20), -95000, "STO 0042");
  json detail = tx(id);
  EXPECT_TRUE(detail["transaction"]["planned_id"].is_null());
  ASSERT_EQ(detail["changes"].size(), 1u);
  EXPECT_EQ(detail["changes"][0]["status"], "proposed");
  EXPECT_FALSE(detail["changes"][0]["data"].value("reason", "").empty());
  EXPECT_EQ(svc.call("GET", b("/review/count"), member).body["count"], 1);
  // A change to the plan matches again, but leaves the waiting proposal alone.
  std::string gym = add_item(item("Gym", -3000, rel(-5)));
  EXPECT_EQ(tx(id)["changes"].size(), 1u);
  (void)gym;
}

TEST_F(PlannedTest, TheDueListOfThisMonthSaysWhatIsPaidAndWhatIsLate) {
  Date now = today();
  // Caps the day at the month's length, so that the date is valid in a short month too.
  auto in_month = [&](int day) {
    return format_date(
        Date{now.year, now.month, std::min(day, days_in_month(now.year, now.month))});
  };
  // Due on the 1st, so late by now unless today is within the allowance; and a paid one.
  json rent = item("Rent", -95000, in_month(1), "HOMELET");
  add_item(rent);
  json salary = item("Salary", 250000, in_month(28), "ACME");
  salary["category_id"] = nullptr;
  add_item(salary);
  json paused = item("Gym", -3000, in_month(2));
  // Three items fall in this month, but the paused one must not appear, hence the two entries
  // expected below.
  paused["active"] = false;
  add_item(paused);
  std::string pay = add_tx(in_month(1), -95000, "HOMELET");

  Answer due = svc.call("GET", b("/planned/due"), member);
  EXPECT_EQ(due.body["today"], format_date(now));
  ASSERT_EQ(due.body["due"].size(), 2u);
  // The list runs by due date, so the rent of the 1st comes before the salary of the 28th.
  const json& first = due.body["due"][0];
  EXPECT_EQ(first["name"], "Rent");
  EXPECT_EQ(first["date"], in_month(1));
  EXPECT_EQ(first["paid_by"], pay);
  EXPECT_EQ(first["late"], false);
  const json& second = due.body["due"][1];
  EXPECT_EQ(second["name"], "Salary");
  EXPECT_TRUE(second["paid_by"].is_null());
  // With an allowance of 3 days, something due on the 28th is late only after day 31, so it is not
  // late on any day of this month.
  EXPECT_EQ(second["late"], now.day > 28 + 3);
  // No payment yet and far enough past the allowance: late.
  svc.call("PUT", b("/settings"), owner, json{{"late_days", 0}});
  json unpaid = item("Phone", -2000, in_month(1));
  unpaid["category_id"] = nullptr;
  add_item(unpaid);
  Answer again = svc.call("GET", b("/planned/due"), member);
  for (const auto& e : again.body["due"]) {
    if (e["name"] == "Phone") {
      EXPECT_EQ(e["late"], now.day > 1);
    }
  }
}

// The payment must outlive its item: planned item and date go back to null, while the category
// that came with the match stays.
TEST_F(PlannedTest, DeletingAnItemKeepsItsPaymentsUnlinked) {
  std::string rent = add_item(item("Rent", -95000, rel(-40), "HOMELET"));
  std::string id = add_tx(rel(-40), -95000, "HOMELET");
  ASSERT_EQ(tx(id)["transaction"]["planned_id"], rent);
  EXPECT_EQ(svc.call("DELETE", b("/planned/" + rent), owner).status, 200);
  json after = tx(id)["transaction"];
  EXPECT_TRUE(after["planned_id"].is_null());
  EXPECT_TRUE(after["planned_date"].is_null());
  EXPECT_EQ(after["category_id"], housing);
  EXPECT_EQ(svc.call("GET", b("/planned"), owner).body["planned"].size(), 0u);
}

TEST_F(PlannedTest, ABudgetsPlannedItemsAreCappedWithAMessage) {
  {
    // All but one of the most a budget may hold, stored directly to keep the test short.
    auto turn = svc.db().write();
    Transaction t(turn.db());
    // 499 stored items leave room for one: the next call adds the 500th, and the one after it is
    // refused with 409.
    for (int i = 0; i < 499; ++i) {
      PlannedRecord record;
      record.id = "p-many-" + std::to_string(i);
      record.budget_id = budget;
      record.name = "Item " + std::to_string(i);
      record.amount = -100;
      // Borrows a schedule from the usual body, so that the stored records can be read like those
      // that came in through the call.
      record.schedule = item("x", -100, rel(1))["schedule"];
      insert_planned_item(turn.db(), record);
    }
    t.commit();
  }
  EXPECT_FALSE(add_item(item("The last one", -500, rel(3))).empty());
  Answer refused = svc.call("POST", b("/planned"), owner, item("One too many", -500, rel(3)));
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body["error"],
            "A budget can have at most 500 planned items. Delete ones you no longer need to add "
            "more.");
  EXPECT_TRUE(planned_named("One too many").is_null());
  // Another budget is not held to this one's count.
  const std::string personal = svc.personal_budget(owner);
  json rent = item("Rent", -50000, rel(3));
  rent["category_id"] = nullptr;
  Answer other = svc.call("POST", "/api/b/" + personal + "/planned", owner, rent);
  EXPECT_EQ(other.status, 200) << other.raw;
}

// Pausing takes an item out of the matching but not out of the list, and its next date must be the
// same before and after.
TEST_F(PlannedTest, PausingKeepsTheItemAndTheNextDateOfItsSchedule) {
  std::string rent = add_item(item("Rent", -95000, rel(-40), "HOMELET"));
  json next = planned_named("Rent")["next"];
  ASSERT_TRUE(next.is_object());
  ASSERT_EQ(svc.call("PATCH", b("/planned/" + rent), owner, json{{"active", false}}).status, 200);
  json listed = planned_named("Rent");
  EXPECT_EQ(listed["active"], false);
  // The schedule goes on while the item is paused, so its next date is still there to show.
  EXPECT_EQ(listed["next"], next);
  // A paused item matches nothing.
  std::string id = add_tx(rel(-9), -95000, "HOMELET");
  EXPECT_TRUE(tx(id)["transaction"]["planned_id"].is_null());
}

}  // namespace
}  // namespace tarvel
