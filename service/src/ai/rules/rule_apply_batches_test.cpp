// Applying a rule to many transactions changes them a batch at a time, and the other writes
// waiting meanwhile go between two batches instead of after the whole lot.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
  std::string token, base, account;
};

Person ready(TestService& svc, const std::string& email) {
  Person p;
  p.token = svc.add_user(email, "Someone");
  p.base = "/api/b/" + svc.personal_budget(p.token);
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

}  // namespace
}  // namespace tarvel
