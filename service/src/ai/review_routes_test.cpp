// Review and the AI log over HTTP, against the real service with its AI worker: what the AI
// applies, proposes and leaves for a person; approving, turning down and undoing each kind of
// change, with the budget's whole state compared before and after.
#include "ai/review_routes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ai/categorising.h"
#include "ai/change_kinds.h"
#include "base/dates.h"
#include "budget/plan/schedule_calendar.h"
#include "http/http_error.h"
#include "store/change_log.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// A date `n` days from today: matching works around today.
std::string rel(int n) { return format_date(date_of(day_of(today()) + std::chrono::days{n})); }

// Each test runs against its own service, because the test library builds a new fixture per test.
// The budget has an owner, a plain member and an outsider, and the helpers act as the member
// unless told otherwise, so a passing call also shows that ordinary membership is enough. A test
// usually sets the AI's freedom, gives it history, adds a payment, waits for the worker and only
// then reads or decides.
class ReviewRoutesTest : public ::testing::Test {
 protected:
  // The steps build on each other: the users exist before they are named, the household's id goes
  // into the path that b() builds, and transactions later need the account and the category ids.
  // forget_models comes first and takes no service, so nothing learned in an earlier test of the
  // same process can sway a guess here.
  void SetUp() override {
    ai::forget_models();
    owner = svc.add_user("owner@example.com", "Olive Owner");
    member = svc.add_user("member@example.com", "Mo Member");
    stranger = svc.add_user("stranger@example.com", "Sam Stranger");
    budget = svc.call("POST", "/api/households", owner, json{{"name", "Home"}}).body["id"];
    svc.add_member(budget, "member@example.com", "member");
    svc.call("POST", b("/terms"), owner, json{{"accept", true}});
    svc.call("POST", b("/setup"), owner, json{{"month_start", 1}, {"starter", false}});
    account = svc.call("POST", b("/accounts"), owner, json{{"name", "Current"}}).body["id"];
    groceries = category("Groceries");
    transport = category("Transport");
    housing = category("Housing");
  }
  // The rule hooks outlive a test. A FakeRules local is already destroyed when the test body ends,
  // and its hooks hold a pointer to it, so they must be replaced here before another test can call
  // them.
  void TearDown() override { ai::set_rule_learning(rules_before); }

  // The rest must begin with a slash, or be empty to address the budget itself. With budget "h1",
  // b("/jobs") gives "/api/b/h1/jobs".
  std::string b(const std::string& rest) const { return "/api/b/" + budget + rest; }
  std::string category(const std::string& name) {
    return svc.call("POST", b("/categories"), owner, json{{"name", name}}).body["id"];
  }
  // A status other than 200 fails the test but does not stop it; the body is still returned, so
  // later checks on it may fail as well. Use svc.call directly when a refusal is expected.
  json get(const std::string& path, const std::string& who = "") {
    Answer a = svc.call("GET", path, who.empty() ? member : who);
    EXPECT_EQ(a.status, 200) << path << " " << a.raw;
    return a.body;
  }
  // Returns the answer unchecked, so that refusals can be tested too. No body and an empty object
  // are different requests: approving without a body accepts the proposal as it stands, while a
  // body may carry another choice.
  Answer post(const std::string& path, const std::optional<json>& body = std::nullopt,
              const std::string& who = "") {
    return svc.call("POST", path, who.empty() ? member : who, body);
  }
  // Sent as the owner. With ai_auto false guesses wait in Review; with it true, a guess that
  // reaches the threshold is applied. The ASSERT leaves only this helper, so the calling test goes
  // on after a failure.
  void settings(bool ai_auto, double threshold) {
    ASSERT_EQ(svc.call("PUT", b("/settings"), owner,
                       json{{"ai_auto", ai_auto}, {"ai_threshold", threshold}})
                  .status,
              200);
  }
  // Without a category the payment is left for the AI to work on; with one it counts as a person's
  // own choice. Amounts are whole numbers, negative for money going out. A failed call is reported
  // and gives an empty id.
  std::string add_tx(const std::string& payee, std::int64_t amount,
                     const std::optional<std::string>& category_id = std::nullopt,
                     const std::string& date = "") {
    json body = {{"account_id", account},
                 {"date", date.empty() ? rel(-2) : date},
                 {"amount", amount},
                 {"payee", payee}};
    // The key is left out rather than sent as null, since null is itself a choice elsewhere in
    // these calls: no category.
    if (category_id) body["category_id"] = *category_id;
    Answer a = svc.call("POST", b("/transactions"), member, body);
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body.value("id", "");
  }
  // Waits, as the page's poll does, until the AI has finished with the budget.
  void wait_for_ai() {
    // At most 3000 rounds with 10 ms of sleep each, so about 30 seconds plus the time of the
    // requests, and it returns as soon as the work is done. Skipping this wait would let the
    // worker change the state while a test compares it.
    for (int i = 0; i < 3000; ++i) {
      if (get(b("/jobs"))["working"] == false) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Ends only this helper; the test that called it carries on with its failure recorded.
    FAIL() << "the AI never finished";
  }
  // Teaches the model through people's own choices: `n` past payments to the payee.
  void history(const std::string& payee, const std::string& category_id, int n) {
    // Amounts and dates both move with i, so no two of these payments are alike. With n = 4 they
    // are -1000 to -1003, dated 30 to 33 days ago, well apart from the new payments, which are 2
    // days old by default.
    for (int i = 0; i < n; ++i) add_tx(payee, -1000 - i, category_id, rel(-30 - i));
  }
  // Reads afresh on every call, so a value fetched before a decision does not follow it; call
  // again after approving or undoing.
  json tx(const std::string& id) { return get(b("/transactions/" + id))["transaction"]; }
  json changes_of(const std::string& id) { return get(b("/transactions/" + id))["changes"]; }

  // The budget's whole state: every transaction and every change, by id.
  struct State {
    // Keyed by id so that comparing two states does not depend on the order of the lists.
    std::map<std::string, json> transactions;
    std::map<std::string, json> changes;
  };
  // The limits must stay above what a test creates, 500 transactions and 1000 changes, or part of
  // the state would go uncompared. Take it after wait_for_ai, otherwise the worker's own writes
  // show up as differences.
  State state() {
    State s;
    json transactions = get(b("/transactions?limit=500"))["transactions"];
    json changes = get(b("/changes?limit=1000"))["changes"];
    for (const auto& t : transactions) {
      s.transactions[t["id"]] = t;
    }
    for (const auto& c : changes) s.changes[c["id"]] = c;
    return s;
  }
  // Everything equal except what `expect` says about one transaction and one change.
  static void expect_only(const State& was, const State& now, const std::string& tx_id,
                          const json& tx_patch, const std::string& change_id,
                          const std::string& status) {
    // With equal sizes and every old id found again below, the two sets of ids are the same, so
    // nothing was added or removed. An action that records a further change cannot be checked with
    // this helper.
    ASSERT_EQ(was.transactions.size(), now.transactions.size());
    ASSERT_EQ(was.changes.size(), now.changes.size());
    for (const auto& [id, t] : was.transactions) {
      json expected = t;
      // Replaces just the fields named in the patch and keeps the others, so an unexpected change
      // in an unnamed field still fails. An empty object means the transaction must be untouched.
      if (id == tx_id) expected.update(tx_patch);
      EXPECT_EQ(now.transactions.at(id), expected) << id;
    }
    for (const auto& [id, c] : was.changes) {
      json expected = c;
      // Only the status may differ. Passing an empty id matches no change, which then demands that
      // the whole log is as before; the same goes for an empty transaction id.
      if (id == change_id) expected["status"] = status;
      EXPECT_EQ(now.changes.at(id), expected) << id;
    }
  }
  // Gives null when the transaction has no change of the kind, so callers check for an object
  // before reading fields where absence is possible. A second one fails the test, and the last
  // found is returned.
  json only_change(const std::string& tx_id, const std::string& kind) {
    json found = nullptr;
    for (const auto& c : changes_of(tx_id)) {
      if (c["kind"] == kind) {
        EXPECT_TRUE(found.is_null()) << "two " << kind << " changes";
        found = c;
      }
    }
    return found;
  }
  // A change recorded by the automatic checks (duplicates, balance checks) as they do.
  std::string record(const std::string& kind, const std::string& target,
                     const std::string& target_id, const json& data,
                     const std::string& status = "proposed") {
    // The worker of the running service uses the same database, so the write turn is taken before
    // the transaction begins. It is released after the transaction object is gone, because locals
    // are destroyed in reverse order.
    auto turn = svc.db().write();
    Transaction t(svc.db());
    ChangeRecord c;
    c.budget_id = budget;
    c.kind = kind;
    c.status = status;
    c.actor = "import";
    c.target = target;
    c.target_id = target_id;
    c.data = data;
    std::string id = record_change(svc.db(), c);
    // Must come before the return: the tests read the record over HTTP straight afterwards and
    // would not find uncommitted data.
    t.commit();
    return id;
  }

  // Declared before rules_before, and members are initialised in that order, so the hooks are read
  // once the service has been built. Both are ready before SetUp runs.
  TestService svc{TestService::with_ai()};
  std::string owner, member, stranger, budget, account, groceries, transport, housing;
  ai::RuleLearning rules_before = ai::rule_learning();
};

// What a transaction shows when it has no category and nothing waits. Tests copy it and set
// review: "category" when a person must choose, "categorise" when a proposal for it is waiting.
const json kUncategorised = {
    {"category_id", nullptr}, {"cat_source", ""}, {"cat_confidence", nullptr}, {"review", ""}};

// The stranger's personal budget starts without categories, so the AI is off there until the first
// one is added. The shared budget already has three from SetUp.
TEST_F(ReviewRoutesTest, TheBudgetSaysTheAiIsOnOnceItHasCategories) {
  EXPECT_EQ(get(b(""))["ai"], true);
  std::string personal = svc.personal_budget(stranger);
  EXPECT_EQ(svc.call("GET", "/api/b/" + personal, stranger).body["ai"], false);
  svc.call("POST", "/api/b/" + personal + "/categories", stranger, json{{"name", "Fun"}});
  EXPECT_EQ(svc.call("GET", "/api/b/" + personal, stranger).body["ai"], true);
}

// Nine past payments to the same payee must bring the confidence to at least the 0.5 set here, so
// the guess is applied without anyone being asked and the review count stays at 0.
TEST_F(ReviewRoutesTest, ASureGuessIsAppliedAndUndoPutsBackExactlyTheStateBefore) {
  settings(true, 0.5);
  history("ACME FOODS", groceries, 9);
  std::string id = add_tx("ACME FOODS", -2345);
  wait_for_ai();
  json t = tx(id);
  EXPECT_EQ(t["category_id"], groceries);
  EXPECT_EQ(t["cat_source"], "ai");
  EXPECT_GE(t["cat_confidence"].get<double>(), 0.5);
  json change = only_change(id, "categorise");
  ASSERT_TRUE(change.is_object());
  EXPECT_EQ(change["status"], "applied");
  EXPECT_EQ(change["actor"], "ai");
  EXPECT_EQ(change["data"]["after"]["category_id"], groceries);
  EXPECT_EQ(get(b("/review/count"))["count"], 0);

  // Taken after the AI has applied its category, so the comparison covers only what the undo does.
  State was = state();
  ASSERT_EQ(post(b("/changes/" + std::string(change["id"]) + "/undo")).status, 200);
  // Without the AI's category it waits for a person to choose one.
  json waiting = kUncategorised;
  // Not "categorise": the undone guess was applied directly and never waited as a proposal, so
  // none comes back.
  waiting["review"] = "category";
  expect_only(was, state(), id, waiting, change["id"], "undone");
  // Undone once; a second undo is refused and changes nothing.
  State undone = state();
  // The status is already "undone", which gives a conflict. The empty patch and ids below require
  // that the refused call left no trace.
  Answer again = post(b("/changes/" + std::string(change["id"]) + "/undo"));
  EXPECT_EQ(again.status, 409);
  expect_only(undone, state(), id, json::object(), "", "");
}

// The three rounds share one budget, so each must end with nothing waiting, or the counts of 1 in
// the next would be wrong. The guess is expected to remain groceries in every round, even after
// the second chose transport: four past payments and the first approval still speak for groceries.
TEST_F(ReviewRoutesTest, AnUnsureGuessWaitsInReviewAndEachApprovalAppliesWhatWasChosen) {
  settings(false, 0.8);  // the AI may not act itself: everything waits
  history("ACME FOODS", groceries, 4);
  struct Case {
    const char* what;
    std::optional<json> body;
    json category;
    // "ai" when the proposal is accepted unaltered and "user" when the person sends a choice, even
    // when that choice is to have no category.
    const char* source;
  } cases[] = {
      {"as proposed", std::nullopt, groceries, "ai"},
      {"another category", json{{"category_id", transport}}, transport, "user"},
      {"no category", json{{"category_id", nullptr}}, nullptr, "user"},
  };
  for (const auto& c : cases) {
    std::string id = add_tx("ACME FOODS", -500);
    wait_for_ai();
    // Until someone decides, the guess lives only in the change's data; the transaction shows no
    // category and just the mark that a proposal waits.
    EXPECT_TRUE(tx(id)["category_id"].is_null()) << c.what;
    EXPECT_EQ(tx(id)["review"], "categorise") << c.what;
    json change = only_change(id, "categorise");
    ASSERT_EQ(change["status"], "proposed") << c.what;
    json review = get(b("/review"));
    EXPECT_EQ(review["count"], 1) << c.what;
    EXPECT_EQ(get(b("/review/count"))["count"], 1) << c.what;
    ASSERT_EQ(review["changes"].size(), 1u) << c.what;
    EXPECT_EQ(review["changes"][0]["data"]["after"]["category_id"], groceries) << c.what;
    // Review sends the transactions its changes refer to along with them, so the page can show
    // them without further calls.
    ASSERT_EQ(review["transactions"].size(), 1u) << c.what;
    EXPECT_EQ(review["transactions"][0]["id"], id) << c.what;

    // An absent body accepts the guess, while {"category_id": null} is a real answer and clears
    // it. The two must not be treated alike.
    Answer a = post(b("/changes/" + std::string(change["id"]) + "/approve"), c.body);
    ASSERT_EQ(a.status, 200) << c.what << a.raw;
    json t = tx(id);
    EXPECT_EQ(t["category_id"], c.category) << c.what;
    EXPECT_EQ(t["cat_source"], c.source) << c.what;
    EXPECT_EQ(t["review"], "") << c.what;
    EXPECT_EQ(only_change(id, "categorise")["status"], "approved") << c.what;
    EXPECT_EQ(get(b("/review/count"))["count"], 0) << c.what;
    // Approved once only.
    EXPECT_EQ(post(b("/changes/" + std::string(change["id"]) + "/approve")).status, 409);
  }
}

// Undoing an approval differs from undoing what the AI applied itself: the question returns to
// Review. The old change stays in the log as "undone" and a new proposal is recorded beside it, so
// the log grows by one and expect_only cannot be used.
TEST_F(ReviewRoutesTest, AnApprovedCategoryIsUndoneBackToNoCategoryWaitingInReview) {
  settings(false, 0.8);
  history("ACME FOODS", groceries, 4);
  std::string id = add_tx("ACME FOODS", -500);
  wait_for_ai();
  json change = only_change(id, "categorise");
  ASSERT_EQ(post(b("/changes/" + std::string(change["id"]) + "/approve")).status, 200);
  State was = state();
  ASSERT_EQ(post(b("/changes/" + std::string(change["id"]) + "/undo")).status, 200);
  State now = state();
  json waiting = kUncategorised;
  waiting["review"] = "categorise";
  // Starts from the approved transaction and overlays the cleared fields, so all its other fields
  // must have come through both the approval and the undo.
  json expected = was.transactions.at(id);
  expected.update(waiting);
  EXPECT_EQ(now.transactions.at(id), expected);
  EXPECT_EQ(now.changes.at(change["id"])["status"], "undone");
  // Its proposal waits again, as it did before the approval.
  ASSERT_EQ(now.changes.size(), was.changes.size() + 1);
  EXPECT_EQ(get(b("/review"))["changes"].size(), 1u);
}

// The count stays at 1 on purpose: the transaction moves from the waiting changes to
// need_category, so it is still one thing to do. A rejected change was never in force, and undoing
// it is a conflict.
TEST_F(ReviewRoutesTest, TurningDownAGuessLeavesTheTransactionForAPersonToChoose) {
  settings(false, 0.8);
  history("ACME FOODS", groceries, 4);
  std::string id = add_tx("ACME FOODS", -500);
  wait_for_ai();
  json change = only_change(id, "categorise");
  ASSERT_EQ(post(b("/changes/" + std::string(change["id"]) + "/reject")).status, 200);
  EXPECT_EQ(only_change(id, "categorise")["status"], "rejected");
  EXPECT_TRUE(tx(id)["category_id"].is_null());
  json review = get(b("/review"));
  EXPECT_TRUE(review["changes"].empty());
  ASSERT_EQ(review["need_category"].size(), 1u);
  EXPECT_EQ(review["need_category"][0]["id"], id);
  EXPECT_EQ(review["count"], 1);
  EXPECT_EQ(get(b("/review/count"))["count"], 1);
  EXPECT_EQ(post(b("/changes/" + std::string(change["id"]) + "/undo")).status, 409);
}

// An unknown payee gives the AI no basis for a guess, so no change is recorded and the transaction
// itself is what waits. The test then follows one choice through its two effects, the model's
// learning and the offered rule, and shows that the first does not depend on the second.
TEST_F(ReviewRoutesTest, WithNothingToGoOnATransactionNeedsACategoryUntilAPersonChooses) {
  std::string id = add_tx("QZXV 9183 KLMW", -777);
  wait_for_ai();
  EXPECT_TRUE(changes_of(id).empty());
  json review = get(b("/review"));
  ASSERT_EQ(review["need_category"].size(), 1u);
  EXPECT_EQ(review["need_category"][0]["id"], id);
  EXPECT_EQ(review["count"], 1);
  EXPECT_EQ(get(b("/home"))["review"], 1);

  // The earlier category did not come from the AI, so this is a first choice and not a correction:
  // "learned" is false and the rule exists only as a proposal.
  Answer chosen =
      svc.call("PATCH", b("/transactions/" + id), member, json{{"category_id", housing}});
  ASSERT_EQ(chosen.status, 200);
  // The model learns the payee; a rule is only offered, waiting in Review for a "Yes".
  EXPECT_EQ(chosen.body["learned"], false);
  EXPECT_EQ(tx(id)["review"], "");
  json after = get(b("/review"));
  EXPECT_TRUE(after["need_category"].empty());
  ASSERT_EQ(after["changes"].size(), 1u);
  EXPECT_EQ(after["changes"][0]["kind"], "rule_learned");
  EXPECT_EQ(get(b("/review/count"))["count"], 1);

  // Without the rule, the model still learned the payee from the choice.
  settings(false, 0.8);
  // With ai_auto off the guess stays a proposal, so its data can be inspected. One earlier choice
  // for this payee is enough for housing to be suggested.
  std::string third = add_tx("QZXV 9183 KLMW", -777);
  wait_for_ai();
  json change = only_change(third, "categorise");
  ASSERT_TRUE(change.is_object());
  EXPECT_EQ(change["data"]["after"]["category_id"], housing);

  // "Yes" makes the rule.
  ASSERT_EQ(post(b("/changes/" + std::string(after["changes"][0]["id"]) + "/approve")).status, 200);
  // ai_auto is still off, yet this payment is categorised at once: an approved rule is applied
  // whatever that setting says, and the source is "rule" instead of "ai".
  std::string next = add_tx("QZXV 9183 KLMW", -777);
  wait_for_ai();
  EXPECT_EQ(tx(next)["category_id"], housing);
  EXPECT_EQ(tx(next)["cat_source"], "rule");
}

// A stand-in for the rules engine's learning: remembers the rules it made and deleted.
struct FakeRules {
  // The hooks capture this object's address, so it must stay in place for as long as they are
  // installed. Ids follow the number of rules made: the first is "rule-1", the second "rule-2".
  std::vector<std::string> made, deleted;
  ai::RuleLearning hooks() {
    return {[this](Db&, const std::string&, const store::TransactionRecord& tx,
                   const std::string& category_id) -> std::optional<std::string> {
              made.push_back(tx.payee + "=" + category_id);
              return "rule-" + std::to_string(made.size());
            },
            [this](Db&, const std::string&, const std::string& rule_id) {
              deleted.push_back(rule_id);
            }};
  }
};

// Correcting the AI makes the rule immediately and then asks about it, unlike a first choice,
// which only offers one. Turning it down therefore has to delete something, while approving merely
// leaves it standing.
TEST_F(ReviewRoutesTest, ChangingTheAisCategoryLearnsARuleThatAPersonMayTurnDown) {
  FakeRules rules;
  ai::set_rule_learning(rules.hooks());
  settings(true, 0.5);
  history("ACME FOODS", groceries, 9);
  std::string first = add_tx("ACME FOODS", -100);
  std::string second = add_tx("ACME FOODS", -200);
  wait_for_ai();
  ASSERT_EQ(tx(first)["cat_source"], "ai");

  // A person's own category changed again teaches no rule.
  std::string own = add_tx("ACME FOODS", -300, groceries);
  Answer plain =
      svc.call("PATCH", b("/transactions/" + own), member, json{{"category_id", transport}});
  EXPECT_EQ(plain.body["learned"], false);
  EXPECT_TRUE(rules.made.empty());

  Answer learned =
      svc.call("PATCH", b("/transactions/" + first), member, json{{"category_id", transport}});
  ASSERT_EQ(learned.status, 200);
  EXPECT_EQ(learned.body["learned"], true);
  // The hook receives the new category, not the one the AI had chosen.
  ASSERT_EQ(rules.made, std::vector<std::string>{"ACME FOODS=" + transport});
  json waiting = get(b("/review"))["changes"];
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0]["kind"], "rule_learned");
  EXPECT_EQ(waiting[0]["target_id"], "rule-1");
  // Turning it down deletes the learned rule.
  ASSERT_EQ(post(b("/changes/" + std::string(waiting[0]["id"]) + "/reject")).status, 200);
  EXPECT_EQ(rules.deleted, std::vector<std::string>{"rule-1"});

  // Approving keeps it.
  Answer again =
      svc.call("PATCH", b("/transactions/" + second), member, json{{"category_id", housing}});
  EXPECT_EQ(again.body["learned"], true);
  json next = get(b("/review"))["changes"];
  ASSERT_EQ(next.size(), 1u);
  ASSERT_EQ(post(b("/changes/" + std::string(next[0]["id"]) + "/approve")).status, 200);
  // Still the single deletion from the rejection above; approving the second rule must not call
  // the delete hook.
  EXPECT_EQ(rules.deleted.size(), 1u);
  EXPECT_EQ(get(b("/changes?kind=rule_learned"))["changes"][0]["status"], "approved");
  // Rules learned are not undone from the log.
  EXPECT_EQ(post(b("/changes/" + std::string(next[0]["id"]) + "/undo")).status, 409);
}

// After the AI's groceries the member chose housing. Undoing the older change would wipe out that
// later decision, so it is refused with a reason, and the person's category has to survive.
TEST_F(ReviewRoutesTest, AnUndoIsRefusedWhenALaterChangeDependsOnIt) {
  settings(true, 0.5);
  history("ACME FOODS", groceries, 9);
  std::string id = add_tx("ACME FOODS", -2345);
  wait_for_ai();
  json change = only_change(id, "categorise");
  ASSERT_EQ(change["status"], "applied");
  ASSERT_EQ(
      svc.call("PATCH", b("/transactions/" + id), member, json{{"category_id", housing}}).status,
      200);
  State was = state();
  Answer refused = post(b("/changes/" + std::string(change["id"]) + "/undo"));
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.body.value("error", "").find("changed since"), std::string::npos)
      << refused.raw;
  expect_only(was, state(), id, json::object(), "", "");
  EXPECT_EQ(tx(id)["category_id"], housing);
}

// A monthly plan item recognised by the text "HOMELET" in the payee and its exact amount. The
// start date fixes every later occurrence, so tests place payments relative to it.
json rent_item(const std::string& housing, const std::string& start) {
  return {{"name", "Rent"},
          {"amount", -95000},
          {"category_id", housing},
          {"match", "HOMELET"},
          {"schedule", {{"freq", "monthly"}, {"start", start}}}};
}

// The item starts 40 days ago and recurs a month later, which is 9 to 12 days ago depending on the
// month's length. The payments 39 and 9 days ago therefore fall at most 3 days from an occurrence,
// near enough to be linked without asking.
TEST_F(ReviewRoutesTest, AMatchToThePlanIsUndoneAndRefusedOnceItsCategoryChanged) {
  ASSERT_EQ(svc.call("POST", b("/planned"), owner, rent_item(housing, rel(-40))).status, 200);
  std::string id = add_tx("DD HOMELET LTD", -95000, std::nullopt, rel(-39));
  std::string other = add_tx("DD HOMELET LTD", -95000, std::nullopt, rel(-9));
  wait_for_ai();
  json change = only_change(id, "match");
  ASSERT_EQ(change["status"], "applied");
  ASSERT_EQ(tx(id)["cat_source"], "plan");

  State was = state();
  ASSERT_EQ(post(b("/changes/" + std::string(change["id"]) + "/undo")).status, 200);
  // Without the plan's category it waits for a person to choose one.
  expect_only(was, state(), id,
              {{"planned_id", nullptr},
               {"planned_date", nullptr},
               {"category_id", nullptr},
               {"cat_source", ""},
               {"cat_confidence", nullptr},
               {"review", "category"}},
              change["id"], "undone");

  // The second payment keeps its link to the plan but gets a new category from a person. That
  // alone blocks the undo, since undoing would clear the category too.
  json second = only_change(other, "match");
  ASSERT_EQ(second["status"], "applied");
  ASSERT_EQ(svc.call("PATCH", b("/transactions/" + other), member, json{{"category_id", transport}})
                .status,
            200);
  State before_refusal = state();
  Answer refused = post(b("/changes/" + std::string(second["id"]) + "/undo"));
  EXPECT_EQ(refused.status, 409);
  EXPECT_FALSE(refused.body.value("error", "").empty());
  expect_only(before_refusal, state(), other, json::object(), "", "");
}

// Amount and date fit the plan but the payee does not contain the item's text, so the match is
// only proposed. Compare "DD HOMELET LTD" in the test above, which was linked directly.
TEST_F(ReviewRoutesTest, AnUnsureMatchIsApprovedOrTurnedDown) {
  ASSERT_EQ(svc.call("POST", b("/planned"), owner, rent_item(housing, rel(-20))).status, 200);
  std::string yes = add_tx("STO 0042", -95000, std::nullopt, rel(-20));
  wait_for_ai();
  json proposal = only_change(yes, "match");
  ASSERT_EQ(proposal["status"], "proposed");
  ASSERT_EQ(post(b("/changes/" + std::string(proposal["id"]) + "/approve")).status, 200);
  json linked = tx(yes);
  EXPECT_FALSE(linked["planned_id"].is_null());
  EXPECT_EQ(linked["planned_date"], rel(-20));
  EXPECT_EQ(only_change(yes, "match")["status"], "approved");
  // Approved, it can be undone: the link goes.
  ASSERT_EQ(post(b("/changes/" + std::string(proposal["id"]) + "/undo")).status, 200);
  EXPECT_TRUE(tx(yes)["planned_id"].is_null());

  // A different amount and start day keep this item apart from the rent, so the second proposal
  // can only concern the gym.
  ASSERT_EQ(svc.call("POST", b("/planned"), owner,
                     json{{"name", "Gym"},
                          {"amount", -3000},
                          {"match", "PUREGYM"},
                          {"schedule", {{"freq", "monthly"}, {"start", rel(-12)}}}})
                .status,
            200);
  std::string no = add_tx("STO 7781", -3000, std::nullopt, rel(-12));
  wait_for_ai();
  json other = only_change(no, "match");
  ASSERT_EQ(other["status"], "proposed");
  State was = state();
  ASSERT_EQ(post(b("/changes/" + std::string(other["id"]) + "/reject")).status, 200);
  // Turning down a match alters the change's status and nothing in the transaction, hence the
  // empty patch.
  expect_only(was, state(), no, json::object(), other["id"], "rejected");
}

// All four payments carry a category, so the AI has nothing to ask and the count of 2 comes from
// the two recorded duplicates alone.
TEST_F(ReviewRoutesTest, ADuplicateIsRemovedOnApprovalAndKeptWhenTurnedDown) {
  std::string first = add_tx("NETFLIX", -1099, housing);
  std::string copy = add_tx("NETFLIX", -1099, housing);
  std::string keep = add_tx("SPOTIFY", -999, housing);
  std::string keep_copy = add_tx("SPOTIFY", -999, housing);
  wait_for_ai();
  // The target is the copy that approval removes, and "other" names the payment it resembles,
  // which stays. Swapping them would delete the wrong one.
  std::string remove_id = record("duplicate", "transaction", copy,
                                 {{"summary", "Possible duplicate"}, {"other", first}});
  std::string keep_id = record("duplicate", "transaction", keep_copy,
                               {{"summary", "Possible duplicate"}, {"other", keep}});
  json review = get(b("/review"));
  EXPECT_EQ(review["count"], 2);
  std::set<std::string> referred;
  for (const auto& t : review["transactions"]) referred.insert(t["id"]);
  EXPECT_EQ(referred, (std::set<std::string>{first, copy, keep, keep_copy}));

  ASSERT_EQ(post(b("/changes/" + remove_id + "/approve")).status, 200);
  EXPECT_EQ(svc.call("GET", b("/transactions/" + copy), member).status, 404);
  EXPECT_EQ(svc.call("GET", b("/transactions/" + first), member).status, 200);

  // Taken after the first copy is gone, so the removal does not count as a difference caused by
  // the rejection.
  State was = state();
  ASSERT_EQ(post(b("/changes/" + keep_id + "/reject")).status, 200);
  expect_only(was, state(), keep_copy, json::object(), keep_id, "rejected");
  // Neither can be undone.
  EXPECT_EQ(post(b("/changes/" + remove_id + "/undo")).status, 409);
  EXPECT_EQ(post(b("/changes/" + keep_id + "/undo")).status, 409);
  EXPECT_EQ(get(b("/review/count"))["count"], 0);
}

// Both answers only close the notice: the empty transaction id below means that no transaction may
// differ. As nothing was changed, there is nothing to undo either.
TEST_F(ReviewRoutesTest, ABalanceCheckIsAcknowledgedWithoutChangingTheBudget) {
  add_tx("NETFLIX", -1099, housing);
  wait_for_ai();
  for (const char* action : {"approve", "reject"}) {
    std::string id = record("verify", "account", account,
                            {{"summary", "The statement says otherwise"}, {"difference", 100}});
    State was = state();
    ASSERT_EQ(post(b("/changes/" + id + "/" + action)).status, 200) << action;
    expect_only(was, state(), "", json::object(), id,
                std::string(action) == "approve" ? "approved" : "rejected");
    EXPECT_EQ(post(b("/changes/" + id + "/undo")).status, 409) << action;
  }
}

// Three guesses and one balance check make 4 waiting. Approving by kind must take the three and
// leave the check, so 1 remains. Repeating it approves 0, and leaving out the kind is a bad
// request rather than a wish for everything.
TEST_F(ReviewRoutesTest, ApproveAllApprovesEveryProposalOfTheKindOnly) {
  settings(false, 0.8);
  history("ACME FOODS", groceries, 4);
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(add_tx("ACME FOODS", -100 - i));
  wait_for_ai();
  std::string check = record("verify", "account", account, {{"summary", "Check"}});
  EXPECT_EQ(get(b("/review/count"))["count"], 4);

  Answer all = post(b("/review/approve-all"), json{{"kind", "categorise"}});
  ASSERT_EQ(all.status, 200) << all.raw;
  EXPECT_EQ(all.body["approved"], 3);
  for (const auto& id : ids) EXPECT_EQ(tx(id)["category_id"], groceries);
  EXPECT_EQ(get(b("/review/count"))["count"], 1);
  EXPECT_EQ(post(b("/review/approve-all"), json{{"kind", "categorise"}}).body["approved"], 0);
  EXPECT_EQ(post(b("/review/approve-all"), json::object()).status, 400);
  (void)check;
}

// The history payments already have categories and leave no changes, so the log holds three
// categorisations and the later check: 4 in all, with the check first.
TEST_F(ReviewRoutesTest, TheLogListsNewestFirstByKindWithinItsLimit) {
  settings(true, 0.5);
  history("ACME FOODS", groceries, 9);
  for (int i = 0; i < 3; ++i) add_tx("ACME FOODS", -100 - i);
  wait_for_ai();
  record("verify", "account", account, {{"summary", "Check"}});
  json all = get(b("/changes"))["changes"];
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0]["kind"], "verify");
  EXPECT_EQ(get(b("/changes?limit=2"))["changes"].size(), 2u);
  EXPECT_EQ(get(b("/changes?kind=categorise&limit=300"))["changes"].size(), 3u);
  EXPECT_TRUE(get(b("/changes?kind=transfer"))["changes"].empty());
  // A limit has to be a plain positive whole number. "1e3" begins with a digit, so a parser that
  // stopped at the first odd character would wrongly read it as 1.
  for (const char* bad : {"0", "-1", "x", "1e3"}) {
    EXPECT_EQ(svc.call("GET", b("/changes?limit=") + bad, member).status, 400) << bad;
  }
}

// Outsiders get 403 on every call of this budget. Through their own budget the same change id
// gives 404, so a change has to be looked up together with its budget and not by id alone.
TEST_F(ReviewRoutesTest, OnlyTheBudgetsPeopleSeeAndDecide) {
  std::string check = record("verify", "account", account, {{"summary", "Check"}});
  EXPECT_EQ(svc.call("GET", b("/review"), stranger).status, 403);
  EXPECT_EQ(svc.call("GET", b("/changes"), stranger).status, 403);
  EXPECT_EQ(svc.call("POST", b("/changes/" + check + "/approve"), stranger).status, 403);
  EXPECT_EQ(svc.call("POST", b("/changes/" + check + "/undo"), stranger).status, 403);
  EXPECT_EQ(svc.call("POST", b("/review/approve-all"), stranger, json{{"kind", "verify"}}).status,
            403);
  EXPECT_EQ(post(b("/changes/nothing/approve")).status, 404);
  // Another budget's change is not found through this one.
  std::string mine = svc.personal_budget(stranger);
  EXPECT_EQ(svc.call("POST", "/api/b/" + mine + "/changes/" + check + "/approve", stranger).status,
            404);
  // The check can still be approved, which shows that none of the refused calls had decided it.
  EXPECT_EQ(post(b("/changes/" + check + "/approve")).status, 200);
}

// The member may see these proposals but not put them into force, singly or by kind, nor undo
// them. The second record is stored as applied because only then would its status allow an undo,
// leaving the role as the reason for the 403.
TEST_F(ReviewRoutesTest, OnlyManagersDecideOnChangesToThePlanOrTheMonthsAmounts) {
  for (const char* kind : {"budget_move", "planned_new", "planned_update"}) {
    std::string proposal = record(kind, "", "", {{"summary", "A change to the plan"}});
    Answer approve = svc.call("POST", b("/changes/" + proposal + "/approve"), member);
    EXPECT_EQ(approve.status, 403) << kind;
    EXPECT_EQ(approve.body["error"], "Only this budget's owners and admins can do that.");
    EXPECT_EQ(svc.call("POST", b("/review/approve-all"), member, json{{"kind", kind}}).status, 403)
        << kind;
    std::string applied = record(kind, "", "", {{"summary", "Applied"}}, "applied");
    EXPECT_EQ(svc.call("POST", b("/changes/" + applied + "/undo"), member).status, 403) << kind;
    // Turning one down changes nothing in the budget, so any member may.
    EXPECT_EQ(svc.call("POST", b("/changes/" + proposal + "/reject"), member).status, 200) << kind;
  }
}

// Puts a kind's actions back as they were when the test ends.
class KindOverride {
 public:
  // The old actions are copied before the new ones are registered, since registering replaces
  // them. The undo check is held apart because it is registered by a call of its own.
  KindOverride(const std::string& kind, ai::ChangeKind actions) : kind_(kind) {
    if (const ai::ChangeKind* was = ai::find_kind(kind)) saved_ = *was;
    saved_check_ = ai::undo_check_of(kind);
    ai::register_kind(kind, std::move(actions));
  }
  // Runs even when an ASSERT leaves the test early, so the replaced actions cannot reach another
  // test. The kind goes back first and its check after it, if it had one.
  ~KindOverride() {
    ai::register_kind(kind_, saved_);
    if (saved_check_) ai::register_undo_check(kind_, saved_check_);
  }
  // A copy would restore the kind a second time, possibly while the override is still needed.
  KindOverride(const KindOverride&) = delete;
  KindOverride& operator=(const KindOverride&) = delete;

 private:
  std::string kind_;
  ai::ChangeKind saved_;
  ai::UndoCheck saved_check_;
};

// The three actions are for approving, turning down and undoing, in that order, and null means
// nothing extra to do. The counter is declared before the overrides, so it outlives the actions
// that refer to it.
TEST_F(ReviewRoutesTest, AKindRegisteredLaterIsApprovedAndUndoneThroughItsOwnActions) {
  int undone = 0;
  KindOverride planned("planned_new",
                       {[](ai::ChangeAction& a) { a.change.data["made"] = "p_new"; }, nullptr,
                        [&](ai::ChangeAction& a) {
                          // Each record decides through its own data whether its undo is refused.
                          // The throw comes before the counter, so it counts completed undos only.
                          if (a.change.data.value("blocked", false)) {
                            throw conflict("The new item has been changed since.");
                          }
                          ++undone;
                        }});
  // An undo action for a kind that may not be undone; if it were ever called, the counter would
  // give it away.
  KindOverride note("summary", {nullptr, nullptr, [&](ai::ChangeAction&) { ++undone; }});

  std::string proposal = record("planned_new", "planned", "", {{"summary", "A new bill"}});
  ASSERT_EQ(post(b("/changes/" + proposal + "/approve"), std::nullopt, owner).status, 200);
  json approved = get(b("/changes?kind=planned_new"))["changes"][0];
  EXPECT_EQ(approved["status"], "approved");
  // What the approve action writes into the change's data is saved with the change, so the undo
  // can later read what was made.
  EXPECT_EQ(approved["data"]["made"], "p_new");
  ASSERT_EQ(post(b("/changes/" + proposal + "/undo"), std::nullopt, owner).status, 200);
  EXPECT_EQ(undone, 1);
  EXPECT_EQ(get(b("/changes?kind=planned_new"))["changes"][0]["status"], "undone");

  // A kind's own refusal keeps everything as it was.
  std::string blocked = record("planned_new", "planned", "p1",
                               {{"summary", "Another"}, {"blocked", true}}, "applied");
  Answer refused = post(b("/changes/" + blocked + "/undo"), std::nullopt, owner);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body["error"], "The new item has been changed since.");
  // A later change of the same kind about the same thing that still stands comes first.
  std::string earlier = record("planned_new", "planned", "p2", {{"summary", "1"}}, "applied");
  // Same kind and same target id as the one before. The earlier is refused until the later is
  // undone, so changes come off in reverse order; with the first undo above that makes 3.
  std::string later = record("planned_new", "planned", "p2", {{"summary", "2"}}, "applied");
  EXPECT_EQ(post(b("/changes/" + earlier + "/undo"), std::nullopt, owner).status, 409);
  ASSERT_EQ(post(b("/changes/" + later + "/undo"), std::nullopt, owner).status, 200);
  ASSERT_EQ(post(b("/changes/" + earlier + "/undo"), std::nullopt, owner).status, 200);
  EXPECT_EQ(undone, 3);

  // Kinds outside the undoable list are never undone, whatever they register.
  std::string summary = record("summary", "budget", budget, {{"summary", "A note"}}, "applied");
  EXPECT_EQ(post(b("/changes/" + summary + "/undo"), std::nullopt, owner).status, 409);
  EXPECT_EQ(undone, 3);
  // A proposal is not undone: it is approved or turned down.
  std::string waiting = record("planned_new", "planned", "p3", {{"summary", "3"}});
  EXPECT_EQ(post(b("/changes/" + waiting + "/undo"), std::nullopt, owner).status, 409);
}

}  // namespace
}  // namespace tarvel
