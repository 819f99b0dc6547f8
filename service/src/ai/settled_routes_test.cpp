// What waits in Review follows the transactions over HTTP: a proposal about a transaction that a
// rule or a person has settled since is withdrawn, and undoing a category puts the transaction
// back where it was before, waiting in Review or needing a category.
#include <gtest/gtest.h>

#include "ai/ai_test_budget.h"

namespace tarvel {
namespace {

using testing::AiBudgetTest;
using testing::Answer;

class SettledTest : public AiBudgetTest {
 protected:
  // A transaction the AI proposes a category for, waiting in Review.
  std::string proposed_for(const std::string& payee) {
    settings(false, 0.8);
    history(payee, groceries, 4);
    std::string id = add_tx(payee, -500);
    wait_for_ai();
    EXPECT_EQ(changes_of(id, "categorise").size(), 1u);
    EXPECT_EQ(review_count(), 1);
    return id;
  }
};

TEST_F(SettledTest, AProposalIsWithdrawnOnceARuleSettlesItsTransactionAndBackWhenThatIsUndone) {
  std::string id = proposed_for("ACME FOODS");
  std::string proposal = id_of(changes_of(id, "categorise")[0]);
  std::string rule = post(b("/rules"), json{{"text", "ACME"},
                                            {"op", "contains"},
                                            {"direction", "any"},
                                            {"category_id", transport},
                                            {"account_id", nullptr}})
                         .body["id"];
  Answer applied = post(b("/rules/" + rule + "/apply"));
  ASSERT_EQ(applied.status, 200);
  EXPECT_EQ(applied.body["applied"], 1);
  EXPECT_EQ(tx(id)["category_id"], transport);
  EXPECT_EQ(review_count(), 0);
  EXPECT_TRUE(get(b("/review"))["changes"].empty());
  EXPECT_EQ(log_entry(proposal)["status"], "rejected");
  EXPECT_EQ(post(b("/review/approve-all"), json{{"kind", "categorise"}}).body["approved"], 0);

  // Undoing the rule's category puts back what waited before it.
  json by_rule = json::array();
  for (const auto& c : changes_of(id, "categorise")) {
    if (c["actor"] == "rule" && c["status"] == "applied") by_rule.push_back(c);
  }
  ASSERT_EQ(by_rule.size(), 1u);
  ASSERT_EQ(post(b("/changes/" + id_of(by_rule[0]) + "/undo")).status, 200);
  EXPECT_TRUE(tx(id)["category_id"].is_null());
  EXPECT_EQ(log_entry(proposal)["status"], "proposed");
  EXPECT_GE(review_count(), 1);
  ASSERT_EQ(post(b("/changes/" + proposal + "/approve")).status, 200);
  EXPECT_EQ(tx(id)["category_id"], groceries);
}

TEST_F(SettledTest, AProposalIsWithdrawnOnceAPersonChoosesTheCategory) {
  std::string id = proposed_for("ACME FOODS");
  ASSERT_EQ(patch_category(id, transport).status, 200);
  EXPECT_EQ(review_count(), 0);
  EXPECT_TRUE(get(b("/review"))["changes"].empty());
}

TEST_F(SettledTest, UndoingAnApprovedCategoryPutsTheTransactionBackInReview) {
  std::string id = proposed_for("ACME FOODS");
  std::string proposal = id_of(changes_of(id, "categorise")[0]);
  ASSERT_EQ(post(b("/changes/" + proposal + "/approve"), json{{"category_id", transport}}).status,
            200);
  ASSERT_EQ(review_count(), 0);
  ASSERT_EQ(post(b("/changes/" + proposal + "/undo")).status, 200);
  json t = tx(id);
  EXPECT_TRUE(t["category_id"].is_null());
  EXPECT_EQ(t["review"], "categorise");
  json review = get(b("/review"));
  ASSERT_EQ(review["changes"].size(), 1u);
  const json& again = review["changes"][0];
  EXPECT_NE(again["id"], proposal);
  EXPECT_EQ(again["target_id"], id);
  // The AI's own proposal, as it was asked before the approval.
  EXPECT_EQ(again["data"]["after"]["category_id"], groceries);
  EXPECT_EQ(again["data"]["summary"], log_entry(proposal)["data"]["asked"]["summary"]);
  EXPECT_EQ(review_count(), 1);
  ASSERT_EQ(post(b("/changes/" + id_of(again) + "/approve")).status, 200);
  EXPECT_EQ(tx(id)["category_id"], groceries);
  EXPECT_EQ(review_count(), 0);
}

TEST_F(SettledTest, UndoingACategoryTheAiAppliedLeavesItForAPersonToChoose) {
  settings(true, 0.5);
  history("ACME FOODS", groceries, 9);
  std::string id = add_tx("ACME FOODS", -2345);
  wait_for_ai();
  json applied = changes_of(id, "categorise");
  ASSERT_EQ(applied.size(), 1u);
  ASSERT_EQ(applied[0]["status"], "applied");
  ASSERT_EQ(post(b("/changes/" + id_of(applied[0]) + "/undo")).status, 200);
  json review = get(b("/review"));
  ASSERT_EQ(review["need_category"].size(), 1u);
  EXPECT_EQ(review["need_category"][0]["id"], id);
  EXPECT_EQ(review_count(), 1);
  // Choosing one settles it.
  ASSERT_EQ(patch_category(id, transport).status, 200);
  EXPECT_TRUE(get(b("/review"))["need_category"].empty());
}

}  // namespace
}  // namespace tarvel
