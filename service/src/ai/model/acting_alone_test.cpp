// The AI acts alone at the budget's threshold, so its confidence is a promise. Over HTTP,
// against the real service with its AI worker and the budget's default settings: a plain
// repeat of a faithful payee is applied by itself, while a transaction that fits the payee's
// history badly (an amount far from every one seen, or words the payee was never written
// with) waits in Review however faithful the payee was.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ai/categorising.h"
#include "base/dates.h"
#include "budget/plan/schedule_calendar.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

ServiceConfig with_ai() {
  ServiceConfig config = TestService::defaults();
  config.ai = true;
  return config;
}

std::string days_ago(int n) { return format_date(date_of(day_of(today()) - std::chrono::days{n})); }

class ActingAloneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ai::forget_models();
    owner = svc.add_user("owner@example.com", "Olive Owner");
    budget = svc.call("POST", "/api/households", owner, json{{"name", "Home"}}).body["id"];
    svc.call("POST", b("/terms"), owner, json{{"accept", true}});
    svc.call("POST", b("/setup"), owner, json{{"month_start", 1}, {"starter", false}});
    account = svc.call("POST", b("/accounts"), owner, json{{"name", "Current"}}).body["id"];
    council_tax = category("Council tax");
    eating_out = category("Eating out");
    category("Transport");
    category("Groceries");
  }

  std::string b(const std::string& rest) const { return "/api/b/" + budget + rest; }
  std::string category(const std::string& name) {
    return svc.call("POST", b("/categories"), owner, json{{"name", name}}).body["id"];
  }
  json get(const std::string& path) {
    Answer a = svc.call("GET", path, owner);
    EXPECT_EQ(a.status, 200) << path << " " << a.raw;
    return a.body;
  }
  std::string add_tx(const std::string& payee, std::int64_t amount, const std::string& date,
                     const std::optional<std::string>& category_id = std::nullopt) {
    json body = {{"account_id", account}, {"date", date}, {"amount", amount}, {"payee", payee}};
    if (category_id) body["category_id"] = *category_id;
    Answer a = svc.call("POST", b("/transactions"), owner, body);
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body.value("id", "");
  }
  // Waits, as the page's poll does, until the AI has finished with the budget.
  void wait_for_ai() {
    for (int i = 0; i < 3000; ++i) {
      if (get(b("/jobs"))["working"] == false) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the AI never finished";
  }
  json categorise_change(const std::string& tx_id) {
    const json changes = get(b("/transactions/" + tx_id))["changes"];
    for (const auto& c : changes) {
      if (c["kind"] == "categorise") return c;
    }
    return nullptr;
  }

  TestService svc{with_ai()};
  std::string owner, budget, account, council_tax, eating_out;
};

TEST_F(ActingAloneTest, APayeesOnlyCategoryIsAppliedAloneOnlyToWhatFitsItsHistory) {
  const json settings = get(b(""))["settings"];
  ASSERT_EQ(settings["ai_auto"], true);
  const double threshold = settings["ai_threshold"];
  // A year's council tax and lunches, each payee always in one category, chosen by a person.
  for (int i = 0; i < 4; ++i) {
    add_tx("LEEDS CITY COUNCIL", -16200, days_ago(30 * (i + 1)), council_tax);
    add_tx("GREGGS LEEDS", -385 - 20 * i, days_ago(30 * (i + 1) + 3), eating_out);
  }
  wait_for_ai();

  struct Case {
    const char* payee;
    std::int64_t amount;
    bool alone;  // applied by the AI itself, into the payee's category
  } cases[] = {
      {"LEEDS CITY COUNCIL", -16200, true},           // a plain repeat
      {"GREGGS LEEDS", -420, true},                   // another lunch
      {"LEEDS CITY COUNCIL PARKING", -350, false},    // another service, another amount
      {"LEEDS CITY COUNCIL PARKING", -16000, false},  // a permit: only the first words agree
      {"GREGGS LEEDS", -25000, false},                // not a lunch, whatever the payee
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.payee) + " " + std::to_string(c.amount);
    std::string id = add_tx(c.payee, c.amount, days_ago(1));
    wait_for_ai();
    json change = categorise_change(id);
    ASSERT_TRUE(change.is_object()) << what;
    json tx = get(b("/transactions/" + id))["transaction"];
    if (c.alone) {
      EXPECT_EQ(change["status"], "applied") << what;
      EXPECT_GE(change["confidence"].get<double>(), threshold) << what;
      EXPECT_EQ(tx["category_id"], change["data"]["after"]["category_id"]) << what;
    } else {
      EXPECT_EQ(change["status"], "proposed") << what;
      EXPECT_LT(change["confidence"].get<double>(), threshold) << what;
      EXPECT_TRUE(tx["category_id"].is_null()) << what;
      EXPECT_EQ(tx["review"], "categorise") << what;
    }
  }
}

}  // namespace
}  // namespace tarvel
