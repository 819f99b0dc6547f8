// The AI log over HTTP offers an undo only while it can still work: an entry whose undo would be
// refused says why instead, in the same words the refusal uses.
#include <gtest/gtest.h>

#include "ai/ai_test_budget.h"

namespace tarvel {
namespace {

using testing::AiBudgetTest;
using testing::Answer;

using UndoBlockedTest = AiBudgetTest;

TEST_F(UndoBlockedTest, ACategoryOfACopyRemovedAsADuplicateSaysItCanNoLongerBeUndone) {
  settings(true, 0.5);
  history("ACME FOODS", groceries, 9);
  std::string first = add_tx("ACME FOODS", -2345);
  std::string copy = add_tx("ACME FOODS", -2345);
  wait_for_ai();
  json placed = changes_of(copy, "categorise");
  ASSERT_EQ(placed.size(), 1u);
  ASSERT_EQ(placed[0]["status"], "applied");
  // While the transaction is there, the undo is offered.
  EXPECT_FALSE(log_entry(id_of(placed[0])).contains("undo_blocked"));

  std::string duplicate =
      record("duplicate", copy, {{"summary", "Possible duplicate"}, {"other", first}});
  ASSERT_EQ(post(b("/changes/" + duplicate + "/approve")).status, 200);
  json entry = log_entry(id_of(placed[0]));
  EXPECT_EQ(entry["status"], "applied");
  EXPECT_EQ(entry["undo_blocked"],
            "The transaction this change is about is no longer in the budget.");
  Answer refused = post(b("/changes/" + id_of(placed[0]) + "/undo"));
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body["error"], entry["undo_blocked"]);
  // Entries that are not undone at all carry no reason.
  EXPECT_FALSE(log_entry(duplicate).contains("undo_blocked"));
}

TEST_F(UndoBlockedTest, AMatchToAPlannedItemThatHasGoneSaysItCanNoLongerBeUndone) {
  std::string housing = category("Housing");
  Answer item = post(b("/planned"), json{{"name", "Rent"},
                                         {"amount", -95000},
                                         {"category_id", housing},
                                         {"match", "HOMELET"},
                                         {"schedule", {{"freq", "monthly"}, {"start", rel(-40)}}}});
  ASSERT_EQ(item.status, 200) << item.raw;
  std::string paid = add_tx("DD HOMELET LTD", -95000, std::nullopt, rel(-39));
  wait_for_ai();
  json match = changes_of(paid, "match");
  ASSERT_EQ(match.size(), 1u);
  ASSERT_EQ(match[0]["status"], "applied");
  EXPECT_FALSE(log_entry(id_of(match[0])).contains("undo_blocked"));

  ASSERT_EQ(svc.call("DELETE", b("/planned/" + item.body["id"].get<std::string>()), owner).status,
            200);
  json entry = log_entry(id_of(match[0]));
  EXPECT_EQ(entry["undo_blocked"],
            "The planned item this payment was matched to is no longer in the plan.");
  Answer refused = post(b("/changes/" + id_of(match[0]) + "/undo"));
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body["error"], entry["undo_blocked"]);
}

}  // namespace
}  // namespace tarvel
