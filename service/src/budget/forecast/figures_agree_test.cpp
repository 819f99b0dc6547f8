// The month, home and forecast calls over HTTP, against a real service: each page's figures for
// the same month agree, an amount's sign is its direction everywhere, and the home page points
// out only what a careful person would.
#include <gtest/gtest.h>

#include "base/dates.h"
#include "budget/plan/schedule_calendar.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// The date n days from today, negative for the past. Tests build dates from it because the service
// works by the real current date.
std::string rel(int n) { return format_date(date_of(day_of(today()) + std::chrono::days{n})); }

class FiguresAgree : public ::testing::Test {
 protected:
  // Builds up a household ready for use: created, terms accepted, set up, then given one account.
  // Months start on the 1st until a test changes that. A failed ASSERT here keeps the test body
  // from running.
  void SetUp() override {
    owner = svc.add_user("owner@example.com", "Olive Owner");
    budget = svc.call("POST", "/api/households", owner, json{{"name", "Home"}}).body["id"];
    ASSERT_EQ(svc.call("POST", b("/terms"), owner, json{{"accept", true}}).status, 200);
    ASSERT_EQ(
        svc.call("POST", b("/setup"), owner, json{{"month_start", 1}, {"starter", false}}).status,
        200);
    current = svc.call("POST", b("/accounts"), owner, json{{"name", "Current"}}).body["id"];
  }
  std::string b(const std::string& rest) const { return "/api/b/" + budget + rest; }
  // Uses EXPECT because the ASSERT macros return without a value and so can't stand in a function
  // that returns one. After a bad status the body is still handed back.
  json get(const std::string& rest) {
    Answer a = svc.call("GET", b(rest), owner);
    EXPECT_EQ(a.status, 200) << rest << " " << a.raw;
    return a.body;
  }
  std::string this_month() { return get("")["month"]; }
  std::string category(const std::string& name, const std::string& kind = "expense") {
    return svc.call("POST", b("/categories"), owner, json{{"name", name}, {"kind", kind}})
        .body["id"];
  }
  // The amount is in pence, so 10000 is £100.00. A failed ASSERT leaves only this helper; the
  // calling test goes on.
  void set_amount(const std::string& month, const std::string& cat, std::int64_t amount) {
    ASSERT_EQ(
        svc.call("PUT", b("/month/" + month + "/" + cat), owner, json{{"amount", amount}}).status,
        200);
  }
  // Adds a transaction to the Current account; a negative amount is money out. With a null cat the
  // category_id is left out of the request altogether, which leaves the service to place the
  // payment.
  std::string add_tx(const std::string& date, std::int64_t amount, const std::string& payee,
                     const json& cat) {
    json body = {{"account_id", current}, {"date", date}, {"amount", amount}, {"payee", payee}};
    if (!cat.is_null()) body["category_id"] = cat;
    Answer a = svc.call("POST", b("/transactions"), owner, body);
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body.value("id", "");
  }
  // Adds a planned payment with no account of its own, signed like a transaction: positive is
  // money in. words is the text that a real payment's payee is matched against.
  std::string plan(const std::string& name, std::int64_t amount, const std::string& cat,
                   const std::string& freq, const std::string& start,
                   const std::string& words = "") {
    json body = {{"name", name},
                 {"amount", amount},
                 {"category_id", cat},
                 {"account_id", nullptr},
                 {"match", words},
                 {"tolerance_pct", 10},
                 {"active", true},
                 {"schedule",
                  {{"freq", freq},
                   {"start", start},
                   {"end", nullptr},
                   {"day", nullptr},
                   {"last_working", false},
                   {"shift", "none"}}}};
    Answer a = svc.call("POST", b("/planned"), owner, body);
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body.value("id", "");
  }
  // The category's line in a month view, or null when the view doesn't list it, so that a
  // comparison with a figure then fails.
  static json line(const json& view, const std::string& cat) {
    for (const auto& l : view["categories"]) {
      if (l["category_id"] == cat) return l;
    }
    return nullptr;
  }
  static std::vector<std::string> alerts(const json& home, const std::string& kind) {
    std::vector<std::string> out;
    for (const auto& a : home["alerts"]) {
      if (a["kind"] == kind) out.push_back(a["text"]);
    }
    return out;
  }

  // gtest builds a new fixture for each test, so the service and its household are not shared
  // between tests.
  TestService svc;
  std::string owner, budget, current;
};

TEST_F(FiguresAgree, MoneyInPlannedAgainstASpendingCategoryIsIncomeNotABill) {
  const std::string month = this_month();
  std::string car = category("Car");
  set_amount(month, car, 10000);
  // The amount is positive although Car is an expense category, and it falls due today, inside the
  // current month.
  plan("Car sale", 500000, car, "once", rel(0));

  json view = get("/month/" + month);
  json l = line(view, car);
  // The sale neither counts as a bill still to come nor raises what may be spent: left stays at
  // the 10000 that was set.
  EXPECT_EQ(l["planned_left"], 0);
  EXPECT_EQ(l["left"], 10000);
  EXPECT_NE(l["status"], "over");
  EXPECT_EQ(view["totals"]["planned_left"], 0);
  EXPECT_EQ(view["totals"]["income_planned_left"], 500000);

  json home = get("/home");
  EXPECT_TRUE(alerts(home, "over").empty()) << home["alerts"].dump();
  EXPECT_EQ(home["totals"]["planned_left"], 0);
  EXPECT_EQ(home["totals"]["income_planned_left"], 500000);
  EXPECT_EQ(home["totals"]["left"], 10000);

  // The forecast adds the sale and spends only the £100.00 the category has.
  json forecast = get("/forecast?months=1");
  // 0 + 500000 - 10000 = 490000 on the last day. The unspent budget is spread over the remaining
  // days with running totals that end on the full 10000, so the result doesn't depend on the day
  // the test runs.
  EXPECT_EQ(forecast["days"].back()["balance"], 500000 - 10000);
  EXPECT_EQ(home["end_of_month"]["balance"], 500000 - 10000);
}

TEST_F(FiguresAgree, HomeLeavesOutArchivedCategoriesAsTheMonthDoes) {
  const std::string month = this_month();
  std::string old = category("Old club");
  std::string food = category("Food");
  // Taken from the service's own view, so no month arithmetic is repeated here.
  const std::string last_month = get("/month/" + month)["previous"];
  set_amount(last_month, old, 20000);
  // The month's "from" date is sure to lie in it, whatever today is.
  add_tx(get("/month/" + last_month)["from"], -500, "CLUB", old);
  // Deleting a category that has been used has to archive it, or the rest would test nothing;
  // hence ASSERT.
  ASSERT_EQ(svc.call("DELETE", b("/categories/" + old), owner).body["archived"], true);
  set_amount(month, food, 30000);

  json view = get("/month/" + month);
  EXPECT_EQ(view["totals"]["budgeted"], 30000);
  json home = get("/home");
  // The size is asserted first because the next line reads the first entry.
  ASSERT_EQ(home["top"].size(), 1u) << home["top"].dump();
  EXPECT_EQ(home["top"][0]["name"], "Food");
  EXPECT_EQ(home["totals"]["budgeted"], view["totals"]["budgeted"]);
}

TEST_F(FiguresAgree, ACategoryWithNoAmountSetIsNotOverItsBudget) {
  const std::string month = this_month();
  std::string rent = category("Rent or mortgage");
  std::string food = category("Food");
  set_amount(month, food, 10000);
  // Rent has £950.00 spent and no amount set, so it must raise no alert. Food has £150.00 spent of
  // £100.00, which gives the single £50.00 alert.
  add_tx(rel(0), -95000, "HOMELET", rent);
  add_tx(rel(0), -15000, "TESCO", food);

  json home = get("/home");
  EXPECT_EQ(alerts(home, "over"),
            std::vector<std::string>{"Food is £50.00 over its budget of £100.00 this month."});
}

// A payday the bank moved earlier lands in the month before: the month it landed in counts it,
// and the month it was due in expects it no more, on every page.
TEST_F(FiguresAgree, APaydayPaidEarlyCountsInTheMonthItLandedIn) {
  // The next budget month starts a few days from today, on the payday.
  int ahead = 1;
  while (date_of(day_of(today()) + std::chrono::days{ahead}).day > 28) ++ahead;
  // The loop above skips the 29th to 31st, so the start day is one that every month has. From 28
  // January it passes three days and stops at 1 February, with ahead 4 and payday 1.
  const int payday = date_of(day_of(today()) + std::chrono::days{ahead}).day;
  ASSERT_EQ(svc.call("PUT", b("/settings"), owner, json{{"month_start", payday}}).status, 200);
  // Read after the settings change, since moving the start day can change which budget month today
  // belongs to.
  const std::string month = this_month();
  std::string pay = category("Salary", "income");
  plan("Salary", 197650, pay, "monthly", rel(ahead), "ACME");
  // Sent without a category: "ACME" in the payee has to tie it to the planned salary, which the
  // next line confirms before any totals are compared.
  std::string paid = add_tx(rel(0), 197650, "ACME PAYROLL", nullptr);
  ASSERT_FALSE(get("/transactions/" + paid)["transaction"]["planned_id"].is_null());

  json view = get("/month/" + month);
  EXPECT_EQ(view["totals"]["income_received"], 197650);
  // The salary is due on the first day of the next month but counts as expected here, where it was
  // paid.
  EXPECT_EQ(view["totals"]["income_budgeted"], 197650);
  json next = get("/month/" + view["next"].get<std::string>());
  // The next month's only payday is the one already paid, as the following one opens the month
  // after, so nothing is left to expect.
  EXPECT_EQ(next["totals"]["income_budgeted"], 0);
  EXPECT_EQ(next["totals"]["income_planned_left"], 0);

  json home = get("/home");
  // Makes sure both pages speak of the same month before their figures are compared.
  EXPECT_EQ(home["month"], month);
  EXPECT_EQ(home["totals"]["income_received"], view["totals"]["income_received"]);
  EXPECT_EQ(home["totals"]["income_planned_left"], view["totals"]["income_planned_left"]);
}

}  // namespace
}  // namespace tarvel
