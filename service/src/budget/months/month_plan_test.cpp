// The month figures fed by the plan: a category without an amount shows what the plan expects,
// and what is still to come counts until it is paid.
#include "budget/months/month_plan.h"

#include <gtest/gtest.h>

#include "base/dates.h"
#include "budget/plan/schedule_calendar.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// Everything is dated in the current month because lateness is judged against today's date, so the
// figures hold whenever the test runs.
TEST(MonthPlanTest, TheMonthShowsWhatThePlanExpectsAndWhatIsStillToCome) {
  TestService svc;
  std::string owner = svc.add_user("owner@example.com", "Olive");
  std::string budget = svc.personal_budget(owner);
  auto b = [&](const std::string& rest) { return "/api/b/" + budget + rest; };
  svc.call("POST", b("/terms"), owner, json{{"accept", true}});
  // Starting on day 1 makes the budget month the calendar month, so the first and last dates
  // worked out below are its bounds.
  svc.call("POST", b("/setup"), owner, json{{"month_start", 1}, {"starter", false}});
  std::string account =
      svc.call("POST", b("/accounts"), owner, json{{"name", "Current"}}).body["id"];
  auto category = [&](const char* name, const char* kind) {
    return svc.call("POST", b("/categories"), owner, json{{"name", name}, {"kind", kind}})
        .body["id"]
        .get<std::string>();
  };
  std::string housing = category("Housing", "expense");
  std::string pay = category("Pay", "income");
  std::string set = category("Set by hand", "expense");

  Date now = today();
  std::string first = format_date(Date{now.year, now.month, 1});
  // The last day of the month can't lie before today, so an unpaid item due then is never late.
  std::string last = format_date(Date{now.year, now.month, days_in_month(now.year, now.month)});
  auto once = [&](const char* name, std::int64_t amount, const std::string& date,
                  const json& category_id, const char* words = "") {
    // ASSERT_EQ returns only from the lambda, so a refused item is reported but the test itself
    // goes on.
    Answer a = svc.call("POST", b("/planned"), owner,
                        json{{"name", name},
                             {"amount", amount},
                             {"category_id", category_id},
                             {"match", words},
                             {"schedule", {{"freq", "once"}, {"start", date}}}});
    ASSERT_EQ(a.status, 200) << a.raw;
  };
  // The transaction below has this payee, amount and date but names no category. Housing is still
  // expected to show it as spent, so the match has to bring the category with it.
  once("Rent", -95000, first, housing, "HOMELET");
  once("Insurance", -2000, last, housing);
  once("Salary", 250000, last, pay);
  // Items without a category have no line of their own; they show up only in the totals.
  once("Window cleaner", -500, last, nullptr);
  once("Gift", 3000, last, nullptr);
  once("Gym", -4000, last, set);
  // The first seven characters of YYYY-MM-DD are the month key.
  svc.call("PUT", b("/month/" + first.substr(0, 7) + "/" + set), owner, json{{"amount", 1000}});
  // Rent is paid.
  svc.call(
      "POST", b("/transactions"), owner,
      json{{"account_id", account}, {"date", first}, {"amount", -95000}, {"payee", "HOMELET"}});

  Answer month = svc.call("GET", b("/month/" + first.substr(0, 7)), owner);
  ASSERT_EQ(month.status, 200) << month.raw;
  std::map<std::string, json> lines;
  for (const auto& l : month.body["categories"]) lines[l["category_id"]] = l;
  EXPECT_EQ(lines[housing]["from_plan"], true);
  // Rent 95000 and Insurance 2000 are both expected, paid or not; only Insurance is left to come.
  EXPECT_EQ(lines[housing]["budgeted"], 97000);
  EXPECT_EQ(lines[housing]["spent"], 95000);
  EXPECT_EQ(lines[housing]["planned_left"], 2000);
  EXPECT_EQ(lines[pay]["from_plan"], true);
  EXPECT_EQ(lines[pay]["budgeted"], 250000);
  EXPECT_EQ(lines[pay]["planned_left"], 250000);
  // An amount set by hand wins over the plan, which still says what is to come.
  EXPECT_EQ(lines[set]["from_plan"], false);
  EXPECT_EQ(lines[set]["budgeted"], 1000);
  EXPECT_EQ(lines[set]["planned_left"], 4000);
  const json& totals = month.body["totals"];
  // Insurance, Gym and Window cleaner. Gym counts with its planned 4000, not the 1000 set by hand,
  // and the paid rent adds nothing.
  EXPECT_EQ(totals["planned_left"], 2000 + 4000 + 500);
  // Salary and Gift: money in is kept apart from money out, even without a category.
  EXPECT_EQ(totals["income_planned_left"], 250000 + 3000);

  // Another month expects nothing of these one-off items.
  Answer next = svc.call("GET", b("/month/" + month.body["next"].get<std::string>()), owner);
  // Items due on this month's last day are near enough for the plan to look at, but an unpaid one
  // counts on its own due date, outside the next month.
  for (const auto& l : next.body["categories"]) EXPECT_EQ(l["planned_left"], 0);
}

}  // namespace
}  // namespace tarvel
