// The detectors wired into the running service: they look at new transactions on the AI's job
// queue, their proposals wait in Review, approving applies them, undoing in the AI log puts
// things back, the budget's settings are respected, and the notes are written at start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/dates.h"
#include "budget/plan/schedule_calendar.h"
#include "store/ai/jobs_store.h"
#include "testing/days.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

using testing::rel;

// Drives a whole service through its HTTP API, as a signed-in owner would. Google Test builds a
// new fixture for each test, so each one has its own service, budget and "Current" account, and
// nothing carries over. A typical test adds transactions, calls wait_for_ai(), then reads what the
// detectors left in Review or in the list of changes.
class DetectRoutes : public ::testing::Test {
 protected:
  // The steps build on each other: the paths need the budget's id, and terms and setup come before
  // the first account. The starter set is turned down, so the tests add the categories they need
  // themselves, and a month start of 1 makes budget months calendar months.
  void SetUp() override {
    owner = svc.add_user("owner@example.com", "Olive Owner");
    budget = svc.call("POST", "/api/households", owner, json{{"name", "Home"}}).body["id"];
    svc.call("POST", b("/terms"), owner, json{{"accept", true}});
    svc.call("POST", b("/setup"), owner, json{{"month_start", 1}, {"starter", false}});
    current = account("Current");
    // The budget's own answer names its current month, so the tests use the service's idea of it
    // instead of working it out again.
    month = get("")["month"];
  }
  std::string b(const std::string& rest) const { return "/api/b/" + budget + rest; }
  // A bad status is reported with the raw answer but doesn't stop the test: the ASSERT macros only
  // work in functions that return void, and this one returns the body.
  json get(const std::string& rest) {
    Answer a = svc.call("GET", b(rest), owner);
    EXPECT_EQ(a.status, 200) << rest << " " << a.raw;
    return a.body;
  }
  // The status is left unchecked here because several tests expect a refusal, such as 409.
  Answer post(const std::string& rest) { return svc.call("POST", b(rest), owner); }
  std::string account(const std::string& name) {
    return svc.call("POST", b("/accounts"), owner, json{{"name", name}}).body["id"];
  }
  std::string category(const std::string& name, json how = json::object()) {
    how["name"] = name;
    return svc.call("POST", b("/categories"), owner, how).body["id"];
  }
  // ASSERT leaves only this helper, not the test that called it. A failed PUT marks the test as
  // failed, but its later lines still run.
  void settings(const json& body) {
    ASSERT_EQ(svc.call("PUT", b("/settings"), owner, body).status, 200);
  }
  void set_amount(const std::string& cat, std::int64_t amount) {
    ASSERT_EQ(
        svc.call("PUT", b("/month/" + month + "/" + cat), owner, json{{"amount", amount}}).status,
        200);
  }
  // Without a category a transaction goes to the AI; with one it is the person's own.
  std::string add_tx(const std::string& acct, std::int64_t amount, const std::string& payee,
                     const std::string& date, const json& cat = nullptr) {
    json body = {{"account_id", acct}, {"date", date}, {"amount", amount}, {"payee", payee}};
    // The field is left out altogether when there is no category, which is what sends the
    // transaction to the AI.
    if (!cat.is_null()) body["category_id"] = cat;
    Answer a = svc.call("POST", b("/transactions"), owner, body);
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body.value("id", "");
  }
  // Detection runs on a background queue, so a test must call this after adding transactions and
  // before looking at results. It asks up to 3000 times with 10 ms between, so it gives up after
  // at least 30 seconds. FAIL leaves only this helper, and the test then carries on with whatever
  // is there.
  void wait_for_ai() {
    for (int i = 0; i < 3000; ++i) {
      if (get("/jobs")["working"] == false) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the AI never finished";
  }
  // Lists changes of one kind whatever their status, so it also shows applied, approved and undone
  // ones; waiting() shows only what Review still holds.
  json changes(const std::string& kind) {
    return get("/changes?limit=300&kind=" + kind)["changes"];
  }
  json waiting(const std::string& kind) {
    json out = json::array();
    // The answer is kept in a variable because a loop straight over get(...)["changes"] would walk
    // through a temporary that is destroyed before the first step, in C++ before C++23. The other
    // loops over answers do the same.
    json review = get("/review");
    for (const auto& c : review["changes"]) {
      if (c["kind"] == kind) out.push_back(c);
    }
    return out;
  }
  // Maps each category id to its amount and who set it. Comparing two of these maps with ==
  // therefore checks that an undo restored the setter as well as the money.
  std::map<std::string, std::pair<std::int64_t, std::string>> amounts() {
    std::map<std::string, std::pair<std::int64_t, std::string>> out;
    json figures = get("/month/" + month);
    for (const auto& l : figures["categories"]) {
      out[l["category_id"].get<std::string>()] = {l["budgeted"].get<std::int64_t>(),
                                                  l["set_by"].get<std::string>()};
    }
    return out;
  }
  json tx(const std::string& id) { return get("/transactions/" + id); }
  // A plan with one item in it, made today.
  void plan_rent() {
    // £950.00 out a month, with a match text that none of the payees in these tests contain. It
    // gives the budget a plan without making any test payment a planned one.
    json item = {{"name", "Rent"},
                 {"amount", -95000},
                 {"category_id", nullptr},
                 {"account_id", nullptr},
                 {"match", "HOMELET"},
                 {"tolerance_pct", 10},
                 {"active", true},
                 {"schedule",
                  {{"freq", "monthly"},
                   {"start", rel(-40)},
                   {"end", nullptr},
                   {"day", nullptr},
                   {"last_working", false},
                   {"shift", "none"}}}};
    ASSERT_EQ(svc.call("POST", b("/planned"), owner, item).status, 200);
  }
  // Returns the texts of the alerts of one kind on the home page, which the tests compare with
  // what still waits in Review.
  std::vector<std::string> home_alerts(const std::string& kind) {
    std::vector<std::string> out;
    const json home = get("/home");
    for (const auto& a : home["alerts"]) {
      if (a["kind"] == kind) out.push_back(a["text"]);
    }
    return out;
  }
  std::vector<std::string> waiting_targets(const std::string& kind) {
    std::vector<std::string> out;
    for (const auto& c : waiting(kind)) out.push_back(c["target_id"]);
    // Sorted so that a comparison doesn't depend on the order in which Review lists the changes.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Built with the AI on, before SetUp() runs, since SetUp() already sends requests to it.
  TestService svc{TestService::with_ai()};
  std::string owner, budget, current, month;
};

TEST_F(DetectRoutes, ATransferWaitsInReviewAndIsPairedOnYesAndUnpairedOnUndo) {
  // With ai_auto off nothing is applied by the AI itself, however sure it is, so the pair has to
  // wait for an answer.
  settings({{"ai_auto", false}});
  std::string savings = account("Savings");
  std::string out = add_tx(current, -20000, "TFR TO SAVINGS", rel(-2));
  std::string in = add_tx(savings, 20000, "FROM CURRENT", rel(-1));
  wait_for_ai();

  json found = waiting("transfer");
  ASSERT_EQ(found.size(), 1u) << get("/review").dump();
  const json& change = found[0];
  // The change is about the side the money left, and its data names the side it reached.
  EXPECT_EQ(change["target_id"], out);
  EXPECT_EQ(change["data"]["other"], in);
  EXPECT_EQ(change["data"]["summary"], "Transfer of £200.00 from Current to Savings");
  EXPECT_EQ(change["actor"], "ai");
  // Review brings both sides along for the page to show.
  std::set<std::string> shown;
  json review = get("/review");
  for (const auto& t : review["transactions"]) shown.insert(t["id"]);
  EXPECT_TRUE(shown.count(out) && shown.count(in));
  // A proposal on its own must not touch the transactions; the link appears only after the
  // approval below.
  EXPECT_TRUE(tx(in)["transaction"]["transfer_id"].is_null());

  std::string id = change["id"];
  ASSERT_EQ(post("/changes/" + id + "/approve").status, 200);
  EXPECT_EQ(tx(in)["transfer_pair"]["id"], out);
  EXPECT_TRUE(waiting("transfer").empty());
  EXPECT_EQ(changes("transfer")[0]["status"], "approved");

  // An approved change can be undone as well as one the AI applied itself. Both sides must lose
  // the link, not just the one the change is about.
  ASSERT_EQ(post("/changes/" + id + "/undo").status, 200);
  EXPECT_TRUE(tx(in)["transaction"]["transfer_id"].is_null());
  EXPECT_TRUE(tx(out)["transaction"]["transfer_id"].is_null());
  EXPECT_EQ(changes("transfer")[0]["status"], "undone");
}

// The counterpart of the test above with ai_auto left as it is for a new budget: the same amount
// on the same day, with payees that both speak of a transfer, is sure enough to be applied without
// an answer.
TEST_F(DetectRoutes, ASureTransferIsPairedAtOnceWhenTheAiMayAct) {
  std::string savings = account("Savings");
  std::string out = add_tx(current, -5000, "TRANSFER TO SAVINGS", rel(-3));
  std::string in = add_tx(savings, 5000, "TRANSFER FROM CURRENT", rel(-3));
  wait_for_ai();
  json found = changes("transfer");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["status"], "applied");
  EXPECT_EQ(tx(out)["transfer_pair"]["id"], in);
  // Undo in the AI log takes it back; a second undo is refused.
  std::string id = found[0]["id"];
  ASSERT_EQ(post("/changes/" + id + "/undo").status, 200);
  EXPECT_TRUE(tx(out)["transaction"]["transfer_id"].is_null());
  EXPECT_EQ(post("/changes/" + id + "/undo").status, 409);
}

TEST_F(DetectRoutes, AnUndoAfterTheUserEndedThePairIsRefused) {
  std::string savings = account("Savings");
  std::string out = add_tx(current, -5000, "TRANSFER", rel(-3));
  std::string in = add_tx(savings, 5000, "TRANSFER", rel(-3));
  wait_for_ai();
  json found = changes("transfer");
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0]["status"], "applied");
  // The user ends the pair by hand.
  svc.call("PATCH", b("/transactions/" + in), owner, json{{"transfer", false}});
  Answer a = post("/changes/" + found[0]["id"].get<std::string>() + "/undo");
  EXPECT_EQ(a.status, 409);
  EXPECT_EQ(a.body["error"], "These transactions are no longer paired as this change left them.");
  // A refused undo leaves the record as it was, so the log doesn't claim something was put back.
  EXPECT_EQ(changes("transfer")[0]["status"], "applied");
}

// Re-planning over HTTP: Groceries goes over; Eating out is flexible; Bills is protected.
class ReplanRoutes : public DetectRoutes {
 protected:
  // The base must run first, since categories and amounts need its budget and month. The amounts
  // are £300.00 for Groceries, £100.00 for Eating out and £200.00 for Bills, so at most £100.00 is
  // free to move.
  void SetUp() override {
    DetectRoutes::SetUp();
    groceries = category("Groceries");
    eating = category("Eating out", {{"flexible", true}, {"priority", 40}});
    bills = category("Bills", {{"protected", true}});
    set_amount(groceries, 30000);
    set_amount(eating, 10000);
    set_amount(bills, 20000);
  }
  // The person's own spending, then one transaction for the AI, whose job looks at the month.
  void overspend(std::int64_t groceries_spent) {
    // This payment has a category and so starts no AI work of its own. The £1.00 one after it has
    // none, and its job is what makes the detectors look at the month; without it no re-plan would
    // be suggested.
    add_tx(current, -groceries_spent, "TESCO", format_date(today()), groceries);
    add_tx(current, -100, "PARKING", format_date(today()));
    wait_for_ai();
  }
  std::string groceries, eating, bills;
};

// £340.00 spent against £300.00 is £40.00 short. Eating out can spare all of it, so the move is
// applied at once: Groceries goes to £340.00, Eating out to £60.00, and the protected Bills stays
// as it was.
TEST_F(ReplanRoutes, CoveredAtOnceShownAsSetByTheAiAndPutBackOnUndo) {
  auto before = amounts();
  overspend(34000);
  json found = changes("budget_move");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["status"], "applied");
  EXPECT_EQ(found[0]["data"]["moves"],
            (json::array({{{"amount", 4000}, {"from", eating}, {"to", groceries}}})));
  auto after = amounts();
  EXPECT_EQ(after[groceries], std::make_pair(std::int64_t{34000}, std::string("ai")));
  EXPECT_EQ(after[eating], std::make_pair(std::int64_t{6000}, std::string("ai")));
  EXPECT_EQ(after[bills], before[bills]);

  ASSERT_EQ(post("/changes/" + found[0]["id"].get<std::string>() + "/undo").status, 200);
  EXPECT_EQ(amounts(), before);
  EXPECT_EQ(changes("budget_move")[0]["status"], "undone");
}

// £450.00 spent against £300.00 is £150.00 short, but Eating out has only £100.00 to give. The
// partial move is left as a proposal, and approving it takes Groceries to £400.00 and Eating out
// to nothing, still £50.00 below what was spent.
TEST_F(ReplanRoutes, NotEnoughFlexibleMoneyWaitsForReplanInReview) {
  auto before = amounts();
  overspend(45000);
  json found = waiting("budget_move");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["data"]["moves"],
            (json::array({{{"amount", 10000}, {"from", eating}, {"to", groceries}}})));
  EXPECT_EQ(amounts(), before);
  ASSERT_EQ(post("/changes/" + found[0]["id"].get<std::string>() + "/approve").status, 200);
  EXPECT_EQ(amounts()[groceries].first, 40000);
  EXPECT_EQ(amounts()[eating].first, 0);
  ASSERT_EQ(post("/changes/" + found[0]["id"].get<std::string>() + "/undo").status, 200);
  EXPECT_EQ(amounts(), before);
}

TEST_F(ReplanRoutes, ARefundIsNeverMovedOnAndTheAiGoesOnWorking) {
  // A £500 refund leaves Eating out £600 to spare, but only its £100 can move.
  add_tx(current, 50000, "REFUND", format_date(today()), eating);
  add_tx(current, -45000, "TESCO", format_date(today()), groceries);
  std::string parking = add_tx(current, -100, "QZXV 9183 KLMW", format_date(today()));
  wait_for_ai();
  json found = waiting("budget_move");
  ASSERT_EQ(found.size(), 1u) << get("/changes").dump();
  EXPECT_EQ(found[0]["data"]["moves"],
            (json::array({{{"amount", 10000}, {"from", eating}, {"to", groceries}}})));
  ASSERT_EQ(post("/changes/" + found[0]["id"].get<std::string>() + "/approve").status, 200);
  EXPECT_EQ(amounts()[eating].first, 0);
  // The categorising of the job stands (a proposal, or a mark for a person to choose), and
  // later jobs run too.
  EXPECT_NE(tx(parking)["transaction"]["review"], "");
  std::string later = add_tx(current, -200, "QZXV 9183 KLMW", format_date(today()));
  wait_for_ai();
  EXPECT_NE(tx(later)["transaction"]["review"], "");
  // The jobs are read from the store itself, through a read turn held for the whole loop, so that
  // a step that failed shows up with its error text.
  auto turn = svc.db().read();
  for (const auto& job : store::jobs_of(turn.db(), budget)) {
    EXPECT_EQ(job.status, "done") << job.error;
    EXPECT_EQ(job.error, "");
  }
}

// Looks at changes() and not waiting(), so it proves that no re-plan was recorded at all, whether
// waiting or applied.
TEST_F(ReplanRoutes, TurnedOffNothingMoves) {
  settings({{"replan", false}});
  auto before = amounts();
  overspend(34000);
  EXPECT_TRUE(changes("budget_move").empty());
  EXPECT_EQ(amounts(), before);
}

// The proposal would take £100.00 from Eating out, which the user has since set to £90.00. The
// approval must fail without overwriting that amount, and the proposal keeps waiting.
TEST_F(ReplanRoutes, AProposalOverTakenByTheUsersOwnAmountIsRefused) {
  overspend(45000);
  json found = waiting("budget_move");
  ASSERT_EQ(found.size(), 1u);
  set_amount(eating, 9000);
  Answer a = post("/changes/" + found[0]["id"].get<std::string>() + "/approve");
  EXPECT_EQ(a.status, 409);
  EXPECT_EQ(amounts()[eating].first, 9000);
  EXPECT_EQ(waiting("budget_move").size(), 1u);  // still there to turn down
}

// The payments lie 31, 30 and 30 days apart, which is read as monthly. Approving creates the plan
// item and also links the four past payments to it, hence the total of 4; undoing removes the item
// again.
TEST_F(DetectRoutes, ANewRegularPaymentJoinsThePlanOnYesAndLeavesOnUndo) {
  for (int days : {-92, -61, -31, -1}) add_tx(current, -1099, "NETFLIX.COM", rel(days));
  wait_for_ai();
  json found = waiting("planned_new");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["data"]["summary"],
            "Netflix.com: £10.99 out every month. Add it to the plan?");
  std::string id = found[0]["id"];
  ASSERT_EQ(post("/changes/" + id + "/approve").status, 200);
  json plan = get("/planned")["planned"];
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0]["created_by"], "ai");
  EXPECT_EQ(plan[0]["schedule"]["freq"], "monthly");
  EXPECT_EQ(get("/transactions?planned=" + plan[0]["id"].get<std::string>())["total"], 4);
  ASSERT_EQ(post("/changes/" + id + "/undo").status, 200);
  EXPECT_TRUE(get("/planned")["planned"].empty());
}

// The limit is £200.00: the £450.00 payment is pointed out, and the one of £199.99, a penny below,
// is not. The plan is made first because nothing counts as unplanned without one.
TEST_F(DetectRoutes, UnplannedSpendingIsPointedOutAndCanBeTurnedDown) {
  settings({{"unexpected_pence", 20000}});
  plan_rent();
  std::string big = add_tx(current, -45000, "CURRYS", format_date(today()));
  add_tx(current, -19999, "CAFE", format_date(today()));
  wait_for_ai();
  json found = waiting("unexpected");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["target_id"], big);
  json home = get("/home");
  bool alerted = false;
  for (const auto& a : home["alerts"]) alerted = alerted || a["kind"] == "unexpected";
  EXPECT_TRUE(alerted) << home["alerts"].dump();
  ASSERT_EQ(post("/changes/" + found[0]["id"].get<std::string>() + "/reject").status, 200);
  EXPECT_TRUE(waiting("unexpected").empty());
  // A change that was turned down never took effect, so there is nothing to undo and the request
  // is refused.
  EXPECT_EQ(post("/changes/" + found[0]["id"].get<std::string>() + "/undo").status, 409);
}

// Covers two payments that are over the limit and still not unplanned: one made before there was a
// plan, and one whose payee is the bank of the user's own credit account.
TEST_F(DetectRoutes, OnDayOneNothingIsUnplannedAndPayingOffTheirOwnCardIsNotSpending) {
  settings({{"unexpected_pence", 20000}});
  ASSERT_EQ(
      svc.call("POST", b("/accounts"), owner,
               json{{"name", "Rewards card"}, {"kind", "credit"}, {"bank", "American Express"}})
          .status,
      200);
  // Nothing is planned yet, so nothing can have been outside the plan.
  add_tx(current, -45000, "CURRYS", rel(-1));
  wait_for_ai();
  EXPECT_TRUE(waiting("unexpected").empty());

  plan_rent();
  add_tx(current, -62000, "AMERICAN EXPRESS", rel(0));
  std::string sofa = add_tx(current, -45000, "SOFA SHOP", rel(0));
  wait_for_ai();
  // Only the sofa is left. The card payment is recognised by its bank, and the CURRYS payment from
  // the day before the plan is not brought up afterwards.
  EXPECT_EQ(waiting_targets("unexpected"), std::vector<std::string>{sofa});
}

TEST_F(DetectRoutes, AnsweredPointsLeaveHomeAndARaisedThresholdAppliesToWhatWaits) {
  settings({{"unexpected_pence", 20000}});
  plan_rent();
  std::string big = add_tx(current, -45000, "CURRYS", rel(0));
  std::string mid = add_tx(current, -30000, "SOFA SHOP", rel(0));
  std::string small = add_tx(current, -25000, "GARAGE", rel(0));
  wait_for_ai();
  json found = waiting("unexpected");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(home_alerts("unexpected").size(), 3u);

  // Answered "Yes": seen, so it leaves the home page as it leaves Review.
  for (const auto& c : found) {
    // Found by its transaction and not by position, so the test doesn't rely on the order of the
    // list.
    if (c["target_id"] == big) {
      ASSERT_EQ(post("/changes/" + c["id"].get<std::string>() + "/approve").status, 200);
    }
  }
  EXPECT_EQ(home_alerts("unexpected").size(), 2u);

  // Only payments of £280.00 or more now: the £250.00 one waits no longer.
  settings({{"unexpected_pence", 28000}});
  // No new transaction and no AI job comes between the new setting and this check, so the raised
  // limit must act on proposals that already exist. Of the two still waiting, £300.00 stays and
  // £250.00 goes.
  EXPECT_EQ(waiting_targets("unexpected"), std::vector<std::string>{mid});
  EXPECT_EQ(home_alerts("unexpected").size(), 1u);
  (void)small;
}

// Runs without the AI, since the notes are made from the budget's figures alone. It has no fixture
// because it needs the database file of one service to start another on it.
TEST(DetectNotes, WrittenAtTheNextStartOnceAndShownOnTheHomePage) {
  TestService svc;
  std::string owner = svc.add_user("owner@example.com", "Olive Owner");
  std::string budget =
      svc.call("POST", "/api/households", owner, json{{"name", "Home"}}).body["id"];
  std::string b = "/api/b/" + budget;
  svc.call("POST", b + "/terms", owner, json{{"accept", true}});
  svc.call("POST", b + "/setup", owner, json{{"month_start", 1}, {"starter", false}});
  svc.call("POST", b + "/accounts", owner, json{{"name", "Current"}});
  // Nothing is due for a budget made just now, so the notes found later must come from the
  // restarts.
  EXPECT_TRUE(svc.call("GET", b + "/home", owner).body["summary"].is_null());
  {
    // The budget was made two months ago, and the service was stopped since.
    auto turn = svc.db().write();
    // Last month began at most 61 days ago, as on 31 August, when 1 July is 61 days back. With 62
    // days the budget is older than the whole of last month, whatever day the test runs.
    svc.db()
        .prepare("UPDATE budgets SET created_at = ? WHERE id = ?")
        .bind(1, rel(-62) + "T09:00:00Z")
        .bind(2, budget)
        .run();
  }
  // Starts a second service on the same database file and lets it go when the lambda returns.
  // Building it is enough, and the first service, still running, is then asked for the result.
  auto start_again = [&] {
    ServiceConfig config = TestService::defaults();
    config.db_path = svc.db_path();
    Service again(config);  // starting looks for notes that fell due while stopped
  };
  start_again();
  json summary = svc.call("GET", b + "/home", owner).body["summary"];
  ASSERT_TRUE(summary.is_object());
  EXPECT_EQ(summary["by"], "plain");
  EXPECT_FALSE(summary["text"].get<std::string>().empty());
  json notes = svc.call("GET", b + "/changes?limit=300&kind=summary", owner).body["changes"];
  ASSERT_EQ(notes.size(), 2u);  // last week's and last month's
  // A second start finds both periods already written and must add no copies.
  start_again();
  EXPECT_EQ(svc.call("GET", b + "/changes?limit=300&kind=summary", owner).body["changes"].size(),
            2u);
}

}  // namespace
}  // namespace tarvel
