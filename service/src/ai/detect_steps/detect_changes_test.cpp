// What the detectors' changes do to a real budget: recorded on their own or waiting for review,
// applied, and undone back to what was there before.
#include "ai/detect_steps/detect_changes.h"

#include <gtest/gtest.h>

#include "ai/detect_steps/detect_run.h"
#include "budget/plan/schedule.h"
#include "store/change_log.h"
#include "testing/days.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

using testing::rel;

// Runs against a whole service with a new user and budget for each test. Setup and most edits go
// through the HTTP calls a client would make; detection, applying and undoing call the functions
// directly.
class DetectChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = svc.add_user("owner@example.com", "Olive Owner");
    // The id has to be stored first, as b() builds the later paths from it.
    budget = svc.call("POST", "/api/households", owner, json{{"name", "Home"}}).body["id"];
    svc.call("POST", b("/terms"), owner, json{{"accept", true}});
    svc.call("POST", b("/setup"), owner, json{{"month_start", 1}, {"starter", false}});
    current = account("Current");
    // The service is asked for the current month rather than working it out from the date, so the
    // tests use the month that it budgets by.
    month = svc.call("GET", "/api/b/" + budget, owner).body["month"];
  }
  std::string b(const std::string& rest) const { return "/api/b/" + budget + rest; }
  std::string account(const std::string& name) {
    return svc.call("POST", b("/accounts"), owner, json{{"name", name}}).body["id"];
  }
  // `how` holds the settings that matter to a test, such as flexible or protected; the name is
  // added to a copy.
  std::string category(const std::string& name, const json& how) {
    json body = how;
    body["name"] = name;
    Answer a = svc.call("POST", b("/categories"), owner, body);
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body["id"];
  }
  // Sets the amount as the user does, so these rows count as the user's own until a re-plan
  // changes them.
  void set_amount(const std::string& cat, std::int64_t amount) {
    Answer a = svc.call("PUT", b("/month/" + month + "/" + cat), owner, json{{"amount", amount}});
    EXPECT_EQ(a.status, 200) << a.raw;
  }
  // Amounts are in pence and negative for spending. Without a date the payment is dated today, and
  // without a category it is sent as null. Returns the new transaction's id.
  std::string spend(const std::string& acct, std::int64_t amount, const std::string& payee,
                    const json& cat = nullptr, const std::string& date = "") {
    Answer a = svc.call("POST", b("/transactions"), owner,
                        json{{"account_id", acct},
                             {"date", date.empty() ? format_date(today()) : date},
                             {"amount", amount},
                             {"payee", payee},
                             {"category_id", cat}});
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body["id"];
  }
  // Each category's amount for the month and who set it.
  std::map<std::string, std::pair<std::int64_t, std::string>> amounts(const std::string& m) {
    std::map<std::string, std::pair<std::int64_t, std::string>> out;
    Answer a = svc.call("GET", b("/month/" + m), owner);
    EXPECT_EQ(a.status, 200) << a.raw;
    for (const auto& l : a.body["categories"]) {
      // The setter is kept beside the amount, so comparing two of these maps also shows whether
      // undo put back who set each row.
      out[l["category_id"].get<std::string>()] = {l["budgeted"].get<std::int64_t>(),
                                                  l["set_by"].get<std::string>()};
    }
    return out;
  }
  // Lists the recorded changes of one kind, oldest first, whatever their status.
  std::vector<ChangeRecord> changes(const std::string& kind) {
    auto lock = svc.db().lock();
    ChangeFilters f;
    f.kind = kind;
    f.newest_first = false;
    return list_changes(svc.db(), budget, f);
  }
  // Runs the detectors on the given ids as if they had just been stored. The transaction is
  // declared after the lock, so it ends before the lock is released.
  int detect(const std::vector<std::string>& ids) {
    auto lock = svc.db().lock();
    Transaction tx(svc.db());
    int n = detect_after_new_transactions(svc.db(), budget, ids, today());
    tx.commit();
    return n;
  }
  // Calls the step itself on a recorded change, which lets a test apply a proposal without going
  // through an endpoint.
  bool apply(const ChangeRecord& c) {
    auto lock = svc.db().lock();
    return apply_detected_change(svc.db(), c);
  }
  bool undo(const ChangeRecord& c) {
    auto lock = svc.db().lock();
    return undo_detected_change(svc.db(), c);
  }
  // An ASSERT works here because the function returns nothing; it leaves only this helper, not the
  // test that called it.
  void settings(const json& body) {
    Answer a = svc.call("PUT", b("/settings"), owner, body);
    ASSERT_EQ(a.status, 200) << a.raw;
  }

  TestService svc;
  std::string owner, budget, current, month;
};

// Re-planning on a real budget, as a table: Groceries (fixed) goes over by `spent`; Eating out
// (drawn on first) and Fun are flexible; Bills is protected.
struct ReplanCase {
  const char* name;
  // Groceries has a budget of 30000, so 34000 spent is 4000 over.
  std::int64_t groceries_spent;
  std::int64_t eating_spent;  // of its 10000
  std::int64_t fun_spent;     // of its 5000
  bool replan;
  // "applied" means that detection already wrote the amounts; "proposed" means that they wait to
  // be applied.
  const char* status;                         // empty: nothing recorded
  // Only the categories that are expected to change are listed.
  std::map<std::string, std::int64_t> after;  // once applied, by category name
};

// Adds the table's parameter to the shared fixture, so each row gets its own budget.
class Replanning : public DetectChanges, public ::testing::WithParamInterface<ReplanCase> {};

TEST_P(Replanning, AmountsBeforeAfterAndAfterUndo) {
  const ReplanCase& c = GetParam();
  std::map<std::string, std::string> ids = {
      {"Groceries", category("Groceries", json::object())},
      {"Eating out", category("Eating out", {{"flexible", true}, {"priority", 40}})},
      {"Fun", category("Fun", {{"flexible", true}, {"priority", 100}})},
      {"Bills", category("Bills", {{"protected", true}})}};
  set_amount(ids["Groceries"], 30000);
  set_amount(ids["Eating out"], 10000);
  set_amount(ids["Fun"], 5000);
  set_amount(ids["Bills"], 20000);
  // Has to be set before detect() runs, as that is where a re-plan would be made.
  if (!c.replan) settings({{"replan", false}});
  std::vector<std::string> spent = {spend(current, -c.groceries_spent, "TESCO", ids["Groceries"])};
  // A zero means no payment at all, so no empty transaction reaches the detectors.
  if (c.eating_spent) spent.push_back(spend(current, -c.eating_spent, "PIZZA", ids["Eating out"]));
  if (c.fun_spent) spent.push_back(spend(current, -c.fun_spent, "CINEMA", ids["Fun"]));
  // Taken after the spending and just before detection, so any difference later comes from the
  // re-plan.
  auto before = amounts(month);
  detect(spent);

  auto moves = changes("budget_move");
  if (std::string(c.status).empty()) {
    // No change may be recorded and no amount may move: checking only one of them would miss a
    // silent edit.
    EXPECT_TRUE(moves.empty()) << c.name;
    EXPECT_EQ(amounts(month), before) << c.name;
    return;
  }
  ASSERT_EQ(moves.size(), 1u) << c.name;
  EXPECT_EQ(moves[0].status, c.status) << c.name;
  // A proposal has to be applied by hand before the checks below; an applied one has already
  // changed the month.
  if (moves[0].status == "proposed") {
    EXPECT_EQ(amounts(month), before) << c.name << ": a proposal changes nothing yet";
    EXPECT_TRUE(apply(moves[0])) << c.name;
  }
  auto after = amounts(month);
  for (const auto& [name, amount] : c.after) {
    EXPECT_EQ(after[ids[name]].first, amount) << c.name << ": " << name;
    // Rows written by the re-plan must say so, which tells them from the user's own.
    EXPECT_EQ(after[ids[name]].second, "ai") << c.name << ": " << name;
  }
  EXPECT_EQ(after[ids["Bills"]], before[ids["Bills"]]) << c.name;
  // The month after keeps the amounts the user set.
  EXPECT_EQ(amounts(moves[0].data["after"][1]["month"]), before) << c.name;

  EXPECT_TRUE(undo(moves[0])) << c.name;
  // Undo has to bring back the setter as well as the amount, since both are in the compared map.
  EXPECT_EQ(amounts(month), before) << c.name;
}

// In the first case 4000 is missing and Eating out has 10000 - 2000 = 8000 unspent, so it drops to
// 6000 and Fun is left alone. In the second 15000 is missing: Eating out gives its 8000 and Fun
// its 5000, 13000 together, so Groceries reaches 43000 and the rest stays uncovered. In the third
// both flexible categories are fully spent, so nothing can move. The last repeats the first with
// the setting off.
INSTANTIATE_TEST_SUITE_P(
    Cases, Replanning,
    ::testing::Values(ReplanCase{"enough flexible money: applied at once",
                                 34000,
                                 2000,
                                 0,
                                 true,
                                 "applied",
                                 {{"Groceries", 34000}, {"Eating out", 6000}}},
                      ReplanCase{"not enough: a proposal for what can be found",
                                 45000,
                                 2000,
                                 0,
                                 true,
                                 "proposed",
                                 {{"Groceries", 43000}, {"Eating out", 2000}, {"Fun", 0}}},
                      ReplanCase{"only protected money left", 34000, 10000, 5000, true, "", {}},
                      ReplanCase{"re-planning turned off", 34000, 2000, 0, false, "", {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(DetectChanges, AReplanIsNotUndoneOverTheUsersLaterAmount) {
  std::string gro = category("Groceries", json::object());
  std::string eat = category("Eating out", {{"flexible", true}});
  set_amount(gro, 30000);
  set_amount(eat, 10000);
  // Groceries is 4000 over and Eating out is the only flexible category, so the re-plan has to
  // lower that one.
  detect({spend(current, -34000, "TESCO", gro)});
  auto moves = changes("budget_move");
  ASSERT_EQ(moves.size(), 1u);
  ASSERT_EQ(moves[0].status, "applied");
  // The user's edit makes the stored row differ from the change's "after", which is what undo
  // compares before it writes.
  set_amount(eat, 7000);
  EXPECT_FALSE(undo(moves[0]));
  // The refused undo must leave the user's 7000 alone, not just return false.
  EXPECT_EQ(amounts(month)[eat].first, 7000);
}

TEST_F(DetectChanges, ATransferIsPairedAndUnpaired) {
  std::string savings = account("Savings");
  spend(current, -20000, "TFR TO SAVINGS", nullptr, rel(-2));
  std::string in = spend(savings, 20000, "FROM CURRENT", nullptr, rel(-1));
  // Turned off before detection so that the pair is recorded as a proposal and the steps can be
  // run one by one.
  settings({{"ai_auto", false}});
  // Only the incoming side is passed as new; the outgoing one has to be found among the stored
  // transactions.
  detect({in});
  auto found = changes("transfer");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].status, "proposed");
  EXPECT_EQ(found[0].data["other"], in);
  auto tx = [&](const std::string& id) {
    return svc.call("GET", b("/transactions/" + id), owner).body;
  };
  // While the change is only proposed, the transaction itself must be untouched.
  EXPECT_TRUE(tx(in)["transaction"]["transfer_id"].is_null());
  ASSERT_TRUE(apply(found[0]));
  json side = tx(in);
  EXPECT_FALSE(side["transaction"]["transfer_id"].is_null());
  // Read from the incoming side, the pair has to lead back to the outgoing one, which is the
  // change's target.
  EXPECT_EQ(side["transfer_pair"]["id"], found[0].target_id);
  ASSERT_TRUE(undo(found[0]));
  EXPECT_TRUE(tx(in)["transaction"]["transfer_id"].is_null());
  // Both sides must be free again; clearing only one would leave half a pair.
  EXPECT_TRUE(tx(found[0].target_id)["transaction"]["transfer_id"].is_null());
  // Looking again does not offer the pair the user has seen.
  detect({in});
  // After the undo both rows are unpaired and would match again, so it is the earlier recorded
  // change that has to hold the pair back.
  EXPECT_EQ(changes("transfer").size(), 1u);
}

TEST_F(DetectChanges, ARegularPaymentBecomesAPlannedItemAndGoesAgain) {
  std::vector<std::string> ids;
  // Four payments of the same amount with gaps of 31, 30 and 30 days, which read as monthly.
  for (int m : {-92, -61, -31, -1})
    ids.push_back(spend(current, -1099, "NETFLIX.COM", nullptr, rel(m)));
  detect(ids);
  auto found = changes("planned_new");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].status, "proposed");
  EXPECT_EQ(found[0].actor, "ai");
  ASSERT_TRUE(apply(found[0]));
  json plan = svc.call("GET", b("/planned"), owner).body["planned"];
  ASSERT_EQ(plan.size(), 1u);
  // The item takes the id already recorded in the change, which is how undo finds it.
  EXPECT_EQ(plan[0]["id"], found[0].target_id);
  EXPECT_EQ(plan[0]["created_by"], "ai");
  EXPECT_EQ(plan[0]["amount"], -1099);
  // Its payments are matched to it now.
  EXPECT_EQ(svc.call("GET", b("/transactions?planned=" + found[0].target_id), owner).body["total"],
            4);
  ASSERT_TRUE(undo(found[0]));
  EXPECT_TRUE(svc.call("GET", b("/planned"), owner).body["planned"].empty());
  detect(ids);
  // The same payments are free once the item is gone, yet the recorded change keeps them from
  // being suggested a second time.
  EXPECT_EQ(changes("planned_new").size(), 1u);  // not offered again
}

TEST_F(DetectChanges, APriceChangeSetsTheNewAmountAndUndoPutsItBack) {
  // Far enough back for a monthly schedule to have at least two due dates by today, as the loop
  // below needs.
  std::string start = rel(-75);
  Answer item = svc.call("POST", b("/planned"), owner,
                         json{{"name", "Netflix"},
                              {"amount", -1099},
                              {"match", "NETFLIX"},
                              {"tolerance_pct", 10},
                              {"active", true},
                              {"category_id", nullptr},
                              {"account_id", nullptr},
                              {"schedule",
                               {{"freq", "monthly"},
                                {"start", start},
                                {"end", nullptr},
                                {"day", nullptr},
                                {"last_working", false},
                                {"shift", "none"}}}});
  ASSERT_EQ(item.status, 200) << item.raw;
  // Read back from the service so that the due dates come from the schedule as it was stored.
  json due = svc.call("GET", b("/planned"), owner).body["planned"][0];
  // Pay the two latest due dates at the new price.
  std::vector<std::string> ids;
  Day first = day_of(*parse_date(start));
  for (int k = 1; k <= 2; ++k) {
    auto d = due_dates(*schedule_from_json(due["schedule"], nullptr), first, day_of(today()));
    // Counts from the end: k = 1 is the latest due date and k = 2 the one before it. The price is
    // 200 above 1099, about 18 percent, so it lies outside the item's tolerance of 10.
    ids.push_back(spend(current, -1299, "NETFLIX.COM", nullptr,
                        format_date(date_of(d[d.size() - static_cast<std::size_t>(k)]))));
  }
  detect(ids);
  auto found = changes("planned_update");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data["after"]["amount"], -1299);
  ASSERT_TRUE(apply(found[0]));
  // Applying changes the existing item's amount; undo can then check for -1299 before it puts
  // -1099 back.
  EXPECT_EQ(svc.call("GET", b("/planned"), owner).body["planned"][0]["amount"], -1299);
  ASSERT_TRUE(undo(found[0]));
  EXPECT_EQ(svc.call("GET", b("/planned"), owner).body["planned"][0]["amount"], -1099);
}

TEST_F(DetectChanges, BigUnplannedSpendingIsPointedOutOnce) {
  // The limit is in pence: 45000 is well over it and 9999 is one penny under.
  settings({{"unexpected_pence", 10000}});
  // Spending is unplanned only once there is a plan.
  Answer item = svc.call("POST", b("/planned"), owner,
                         json{{"name", "Rent"},
                              {"amount", -95000},
                              {"match", "HOMELET"},
                              {"tolerance_pct", 10},
                              {"active", true},
                              {"category_id", nullptr},
                              {"account_id", nullptr},
                              {"schedule",
                               {{"freq", "monthly"},
                                {"start", rel(-40)},
                                {"end", nullptr},
                                {"day", nullptr},
                                {"last_working", false},
                                {"shift", "none"}}}});
  ASSERT_EQ(item.status, 200) << item.raw;
  std::string big = spend(current, -45000, "CURRYS");
  std::string small = spend(current, -9999, "CAFE");
  detect({big, small});
  // The second run sees the same payments and must not record the large one again.
  detect({big, small});
  auto found = changes("unexpected");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].target_id, big);
  EXPECT_EQ(found[0].status, "proposed");
  // This kind changes no data: applying it succeeds without writing and there is nothing to undo.
  EXPECT_FALSE(is_detected_undoable("unexpected"));
}

}  // namespace
}  // namespace tarvel
