// Applying a rule to many transactions changes them a batch at a time, and the other writes
// waiting meanwhile go between two batches instead of after the whole lot; so does offering a
// new rule for what is already in the budget. An apply ended between two batches leaves every
// change it made in the log, and undoing them there puts every transaction back.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "store/change_log.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// A QIF statement (read at once) of `rows` card payments.
std::string qif(int rows) {
  std::string out = "!Type:Bank\n";
  for (int i = 0; i < rows; ++i) {
    out += "D" + std::to_string(i % 28 + 1) + "/03/2025\nT-" + std::to_string(100 + i) +
           ".00\nPCARD PAYMENT TO SHOP " + std::to_string(i) + "\n^\n";
  }
  return out;
}

struct Person {
  std::string token, budget, base, account;
};

Person ready(TestService& svc, const std::string& email) {
  Person p;
  p.token = svc.add_user(email, "Someone");
  p.budget = svc.personal_budget(p.token);
  p.base = "/api/b/" + p.budget;
  EXPECT_EQ(svc.call("POST", p.base + "/terms", p.token, json{{"accept", true}}).status, 200);
  EXPECT_EQ(
      svc.call("POST", p.base + "/setup", p.token, json{{"month_start", 1}, {"starter", false}})
          .status,
      200);
  p.account = svc.call("POST", p.base + "/accounts", p.token,
                       json{{"name", "Current"},
                            {"kind", "current"},
                            {"opening_pence", 0},
                            {"opening_date", "2025-01-01"}})
                  .body["id"];
  return p;
}

TEST(RuleApplyBatches, AnotherBudgetsWriteGoesBetweenTheBatchesOfAnApply) {
  const int rows = 3000;
  TestService svc;
  Person owner = ready(svc, "owner@example.com");
  Person other = ready(svc, "other@example.com");
  Answer category = svc.call("POST", owner.base + "/categories", owner.token,
                             json{{"name", "Shopping"}, {"kind", "expense"}});
  ASSERT_EQ(category.status, 200) << category.raw;
  const std::string shopping = category.body["id"];
  Answer made = svc.call("POST", owner.base + "/rules", owner.token,
                         json{{"text", "CARD PAYMENT"},
                              {"op", "contains"},
                              {"direction", "any"},
                              {"category_id", shopping},
                              {"account_id", nullptr}});
  ASSERT_EQ(made.status, 200) << made.raw;
  const std::string rule = made.body["id"];
  // The rule comes first, so that the statement's rows wait for "apply" (no AI here).
  Answer up = svc.send_raw("POST", owner.base + "/imports?account=" + owner.account + "&name=s.qif",
                           owner.token, qif(rows), "application/octet-stream");
  ASSERT_EQ(up.status, 200) << up.raw;
  ASSERT_EQ(up.body["status"], "done") << up.raw;
  auto in_shopping = [&] {
    return svc.call("GET", owner.base + "/transactions?limit=1&category=" + shopping, owner.token)
        .body.value("total", std::int64_t{-1});
  };
  ASSERT_EQ(in_shopping(), 0);

  std::atomic<int> order{0};
  std::atomic<int> applied_at{0};
  Answer applied;
  std::thread applying([&] {
    applied =
        svc.call("POST", owner.base + "/rules/" + rule + "/apply", owner.token, json::object());
    applied_at = ++order;
  });
  // Once some are changed (and most are still to come), the other budget writes.
  int written = 0;
  Answer small;
  while (applied_at == 0) {
    const std::int64_t now = in_shopping();
    if (now > 0 && now <= rows / 2) {
      small = svc.call("POST", other.base + "/transactions", other.token,
                       json{{"account_id", other.account},
                            {"date", "2025-03-03"},
                            {"amount", -250},
                            {"payee", "CORNER SHOP"}});
      written = ++order;
      break;
    }
  }
  applying.join();
  ASSERT_EQ(applied.status, 200) << applied.raw;
  ASSERT_NE(written, 0) << "no change of the apply was seen before it was done";
  EXPECT_EQ(small.status, 200) << small.raw;
  EXPECT_LT(written, applied_at.load()) << "the other write waited for the whole apply";
  EXPECT_EQ(applied.body["applied"], rows);
  EXPECT_EQ(in_shopping(), rows);
}

// A budget with categories for a statement of card payments, and a second budget that writes
// meanwhile.
class RuleBatchesTest : public ::testing::Test {
 protected:
  static constexpr int kRows = 3000;

  void SetUp() override {
    owner = ready(svc, "owner@example.com");
    other = ready(svc, "other@example.com");
    shopping = category("Shopping");
    groceries = category("Groceries");
  }
  void import_rows() {
    Answer up =
        svc.send_raw("POST", owner.base + "/imports?account=" + owner.account + "&name=s.qif",
                     owner.token, qif(kRows), "application/octet-stream");
    ASSERT_EQ(up.status, 200) << up.raw;
    ASSERT_EQ(up.body["status"], "done") << up.raw;
  }
  std::string category(const std::string& name) {
    Answer made = svc.call("POST", owner.base + "/categories", owner.token,
                           json{{"name", name}, {"kind", "expense"}});
    EXPECT_EQ(made.status, 200) << made.raw;
    return made.body.value("id", "");
  }
  json rule_body(const std::string& category_id) {
    return json{{"text", "CARD PAYMENT"},
                {"op", "contains"},
                {"direction", "any"},
                {"category_id", category_id},
                {"account_id", nullptr}};
  }
  std::int64_t total(const std::string& query) {
    return svc.call("GET", owner.base + "/transactions?limit=1&" + query, owner.token)
        .body.value("total", std::int64_t{-1});
  }
  Answer small_write() {
    return svc.call("POST", other.base + "/transactions", other.token,
                    json{{"account_id", other.account},
                         {"date", "2025-03-03"},
                         {"amount", -250},
                         {"payee", "CORNER SHOP"}});
  }

  TestService svc;
  Person owner, other;
  std::string shopping, groceries;
};

TEST_F(RuleBatchesTest, AnotherBudgetsWriteGoesBetweenTheBatchesOfANewRulesOffers) {
  import_rows();
  ASSERT_EQ(total("review=categorise"), 0);
  std::atomic<int> order{0};
  std::atomic<int> made_at{0};
  Answer made;
  std::thread making([&] {
    made = svc.call("POST", owner.base + "/rules", owner.token, rule_body(shopping));
    made_at = ++order;
  });
  // Once some are offered (and most are still to come), the other budget writes.
  int written = 0;
  Answer small;
  while (made_at == 0) {
    const std::int64_t now = total("review=categorise");
    if (now > 0 && now <= kRows / 2) {
      small = small_write();
      written = ++order;
      break;
    }
  }
  making.join();
  ASSERT_EQ(made.status, 200) << made.raw;
  ASSERT_NE(written, 0) << "no offer of the new rule was seen before it was made";
  EXPECT_EQ(small.status, 200) << small.raw;
  EXPECT_LT(written, made_at.load()) << "the other write waited for all the offers";
  EXPECT_EQ(total("review=categorise"), kRows);
}

TEST_F(RuleBatchesTest, AnApplyEndedBetweenBatchesIsUndoneRowByRowInTheLog) {
  // The rule comes first, so that the statement's rows wait for "apply" with nothing offered.
  Answer made = svc.call("POST", owner.base + "/rules", owner.token, rule_body(shopping));
  ASSERT_EQ(made.status, 200) << made.raw;
  const std::string rule = made.body["id"];
  import_rows();
  ASSERT_EQ(total("category=" + shopping), 0);

  Answer applied;
  std::atomic<bool> done{false};
  std::thread applying([&] {
    applied =
        svc.call("POST", owner.base + "/rules/" + rule + "/apply", owner.token, json::object());
    done = true;
  });
  // Once some are changed, the rule is given another category: that change goes between two
  // batches, and the apply ends there, the rest left as they were.
  bool changed = false;
  Answer moved;
  while (!done) {
    const std::int64_t now = total("category=" + shopping);
    if (now > 0 && now <= kRows / 2) {
      moved = svc.call("PATCH", owner.base + "/rules/" + rule, owner.token,
                       json{{"category_id", groceries}});
      changed = true;
      break;
    }
  }
  applying.join();
  ASSERT_EQ(applied.status, 200) << applied.raw;
  ASSERT_TRUE(changed) << "no change of the apply was seen before it was done";
  ASSERT_EQ(moved.status, 200) << moved.raw;
  const std::int64_t count = applied.body["applied"];
  EXPECT_GT(count, 0);
  EXPECT_LT(count, kRows) << "the apply went on after its rule was changed";
  EXPECT_EQ(total("category=" + shopping), count);
  EXPECT_EQ(total("category=" + groceries), 0);

  // Every row it set is in the log as the rule's, and undoing each puts every row back.
  std::vector<std::string> ids;
  {
    auto lock = svc.db().lock();
    ChangeFilters f;
    f.status = "applied";
    f.actor = "rule";
    for (const auto& c : list_changes(svc.db(), owner.budget, f)) ids.push_back(c.id);
  }
  const auto logged = static_cast<std::int64_t>(ids.size());
  for (const auto& id : ids) {
    Answer undone =
        svc.call("POST", owner.base + "/changes/" + id + "/undo", owner.token, json::object());
    ASSERT_EQ(undone.status, 200) << undone.raw;
  }
  EXPECT_EQ(logged, count);
  EXPECT_EQ(total("category=" + shopping), 0);
}

}  // namespace
}  // namespace tarvel
