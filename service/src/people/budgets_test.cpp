// Households: how many one person may belong to.
#include "people/budgets.h"

#include <gtest/gtest.h>

#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

TEST(BudgetsTest, APersonBelongsToAtMostTheLimitOfHouseholdsCountingThoseTheyJoined) {
  TestService svc;
  std::string token = svc.add_user("a@example.com", "A");
  std::string other = svc.add_user("b@example.com", "B");
  // One household made by someone else, which A joins.
  std::string joined = svc.call("POST", "/api/households", other, json{{"name", "B's"}}).body["id"];
  svc.add_member(joined, "a@example.com", "member");
  for (std::int64_t i = 1; i < kMaxHouseholdsPerUser; ++i) {
    Answer made = svc.call("POST", "/api/households", token,
                           json{{"name", "Household " + std::to_string(i)}});
    ASSERT_EQ(made.status, 200) << made.raw;
  }
  Answer refused = svc.call("POST", "/api/households", token, json{{"name", "One too many"}});
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body.value("error", ""), "You can be in at most 20 household budgets.");
  // The personal budget is not counted, and nothing was made by the refused call.
  json budgets = svc.call("GET", "/api/me", token).body["budgets"];
  EXPECT_EQ(budgets.size(), static_cast<std::size_t>(kMaxHouseholdsPerUser + 1));
  for (const auto& b : budgets) EXPECT_NE(b["name"], "One too many");
}

}  // namespace
}  // namespace tarvel
