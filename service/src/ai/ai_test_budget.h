// For tests of the AI over HTTP: a household budget on a real service with its AI worker, one
// account and a few categories, and the calls the tests make of it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "ai/categorising.h"
#include "base/dates.h"
#include "budget/plan/schedule_calendar.h"
#include "store/change_log.h"
#include "testing/test_service.h"

namespace tarvel::testing {

class AiBudgetTest : public ::testing::Test {
 protected:
  static ServiceConfig with_ai() {
    ServiceConfig config = TestService::defaults();
    config.ai = true;
    return config;
  }
  // A date `n` days from today.
  static std::string rel(int n) {
    return format_date(date_of(day_of(today()) + std::chrono::days{n}));
  }

  void SetUp() override {
    ai::forget_models();
    owner = svc.add_user("owner@example.com", "Olive Owner");
    budget = svc.call("POST", "/api/households", owner, json{{"name", "Home"}}).body["id"];
    svc.call("POST", b("/terms"), owner, json{{"accept", true}});
    svc.call("POST", b("/setup"), owner, json{{"month_start", 1}, {"starter", false}});
    account = svc.call("POST", b("/accounts"), owner, json{{"name", "Current"}}).body["id"];
    groceries = category("Groceries");
    transport = category("Transport");
    council = category("Council tax");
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
  Answer post(const std::string& path, const std::optional<json>& body = std::nullopt) {
    return svc.call("POST", path, owner, body);
  }
  Answer patch_category(const std::string& id, const json& category_id) {
    return svc.call("PATCH", b("/transactions/" + id), owner, json{{"category_id", category_id}});
  }
  void settings(bool ai_auto, double threshold) {
    ASSERT_EQ(svc.call("PUT", b("/settings"), owner,
                       json{{"ai_auto", ai_auto}, {"ai_threshold", threshold}})
                  .status,
              200);
  }
  std::string add_tx(const std::string& payee, std::int64_t amount,
                     const std::optional<std::string>& category_id = std::nullopt,
                     const std::string& date = "") {
    json body = {{"account_id", account},
                 {"date", date.empty() ? rel(-2) : date},
                 {"amount", amount},
                 {"payee", payee}};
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
  // Teaches the model through people's own choices: `n` past payments to the payee.
  void history(const std::string& payee, const std::string& category_id, int n) {
    for (int i = 0; i < n; ++i) add_tx(payee, -1000 - i, category_id, rel(-30 - i));
  }
  json tx(const std::string& id) { return get(b("/transactions/" + id))["transaction"]; }
  // The transaction's changes of one kind, oldest first.
  json changes_of(const std::string& id, const std::string& kind) {
    json out = json::array();
    const json all = get(b("/transactions/" + id))["changes"];
    for (const auto& c : all) {
      if (c["kind"] == kind) out.push_back(c);
    }
    return out;
  }
  // The AI log's entry with this id.
  json log_entry(const std::string& id) {
    const json all = get(b("/changes?limit=300"))["changes"];
    for (const auto& c : all) {
      if (c["id"] == id) return c;
    }
    ADD_FAILURE() << "no log entry " << id;
    return json::object();
  }
  json rules() { return get(b("/rules"))["rules"]; }
  // A change recorded by the automatic checks (duplicates, balance checks) as they do.
  std::string record(const std::string& kind, const std::string& target_id, const json& data) {
    auto turn = svc.db().write();
    Transaction t(svc.db());
    ChangeRecord c;
    c.budget_id = budget;
    c.kind = kind;
    c.status = "proposed";
    c.actor = "import";
    c.target = "transaction";
    c.target_id = target_id;
    c.data = data;
    std::string id = record_change(svc.db(), c);
    t.commit();
    return id;
  }
  std::int64_t review_count() { return get(b("/review/count"))["count"]; }
  static std::string id_of(const json& change) { return change["id"].get<std::string>(); }

  TestService svc{with_ai()};
  std::string owner, budget, account, groceries, transport, council;
};

}  // namespace tarvel::testing
