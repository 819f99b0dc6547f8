// The AI log over HTTP offers an undo only while it can still work: an entry whose undo would be
// refused says why instead, in the same words the refusal uses.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ai/ai_test_budget.h"

namespace tarvel {
namespace {

using testing::AiBudgetTest;
using testing::Answer;

using UndoBlockedTest = AiBudgetTest;

// The category change outlives its transaction: approving the duplicate takes the copy out of the
// budget, while the log entry stays "applied". The status alone therefore can't tell whether an
// undo would work.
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

  // The duplicate is recorded directly, with the copy as its target and the first transaction as
  // the other, so the test decides which of the two goes.
  std::string duplicate =
      record("duplicate", copy, {{"summary", "Possible duplicate"}, {"other", first}});
  ASSERT_EQ(post(b("/changes/" + duplicate + "/approve")).status, 200);
  json entry = log_entry(id_of(placed[0]));
  EXPECT_EQ(entry["status"], "applied");
  EXPECT_EQ(entry["undo_blocked"],
            "The transaction this change is about is no longer in the budget.");
  Answer refused = post(b("/changes/" + id_of(placed[0]) + "/undo"));
  EXPECT_EQ(refused.status, 409);
  // The refusal is compared with the log entry rather than with a second copy of the sentence, so
  // the two can't drift apart unnoticed.
  EXPECT_EQ(refused.body["error"], entry["undo_blocked"]);
  // Entries that are not undone at all carry no reason.
  EXPECT_FALSE(log_entry(duplicate).contains("undo_blocked"));
}

// Here the payment stays and the planned item goes, so the reason has to name the item and not the
// transaction.
TEST_F(UndoBlockedTest, AMatchToAPlannedItemThatHasGoneSaysItCanNoLongerBeUndone) {
  std::string housing = category("Housing");
  Answer item = post(b("/planned"), json{{"name", "Rent"},
                                         {"amount", -95000},
                                         {"category_id", housing},
                                         {"match", "HOMELET"},
                                         {"schedule", {{"freq", "monthly"}, {"start", rel(-40)}}}});
  ASSERT_EQ(item.status, 200) << item.raw;
  // The payment is built to fit the item: the same amount of -95000, "HOMELET" in its text, and a
  // date of rel(-39) against a start of rel(-40).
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

// Puts four like transactions into different states and reads them from one page, so a reason
// worked out for one entry must not turn up on its neighbour.
TEST_F(UndoBlockedTest, EachEntryOfOnePageSaysWhyItsOwnUndoCanNoLongerWork) {
  settings(true, 0.5);
  history("ACME FOODS", groceries, 9);
  std::string kept = add_tx("ACME FOODS", -101);
  std::string moved = add_tx("ACME FOODS", -102);
  std::string gone = add_tx("ACME FOODS", -103);
  std::string untouched = add_tx("ACME FOODS", -104);
  wait_for_ai();
  // Maps a transaction's id to the id of its category change, since the log is keyed by changes
  // while the steps below act on transactions.
  std::map<std::string, std::string> placed;
  for (const auto& id : {kept, moved, gone, untouched}) {
    json c = changes_of(id, "categorise");
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(c[0]["status"], "applied");
    placed[id] = id_of(c[0]);
  }
  // A person moves one; a copy is removed; a later change about another stands on the first.
  ASSERT_EQ(patch_category(moved, transport).status, 200);
  std::string duplicate =
      record("duplicate", gone, {{"summary", "Possible duplicate"}, {"other", kept}});
  ASSERT_EQ(post(b("/changes/" + duplicate + "/approve")).status, 200);
  // Before and after are both the current fields, so the later change alters nothing in the
  // transaction. What blocks the first undo is then only that a later change stands on it, not a
  // different category.
  json now = tx(kept);
  json fields = {{"category_id", now["category_id"]},
                 {"cat_source", now["cat_source"]},
                 {"cat_confidence", now["cat_confidence"]},
                 {"review", now["review"]}};
  std::string later =
      record("categorise", kept, {{"summary", "Again"}, {"before", fields}, {"after", fields}});
  {
    // The inner block limits how long the write turn is held, so that it has ended before the
    // requests below, some of which write as well.
    auto turn = svc.db().write();
    ASSERT_TRUE(set_change_status(svc.db(), budget, later, "applied"));
  }

  const std::map<std::string, std::string> expected = {
      {placed[kept], "A later change of the same kind depends on this one: undo that one first."},
      {placed[moved],
       "This transaction's category has been changed since, so this change can't be undone."},
      {placed[gone], "The transaction this change is about is no longer in the budget."}};
  const json page = get(b("/changes?limit=300"))["changes"];
  std::size_t seen = 0;
  for (const auto& entry : page) {
    std::string id = id_of(entry);
    auto want = expected.find(id);
    if (want != expected.end()) {
      ++seen;
      EXPECT_EQ(entry.value("undo_blocked", ""), want->second) << id;
      // A refused undo changes nothing, so trying it inside the loop leaves the rest of the
      // fetched page true to the stored state.
      Answer refused = post(b("/changes/" + id + "/undo"));
      EXPECT_EQ(refused.status, 409);
      EXPECT_EQ(refused.body["error"], want->second);
    } else if (id == placed[untouched] || id == later) {
      ++seen;
      EXPECT_FALSE(entry.contains("undo_blocked")) << id;
    }
  }
  // Three blocked entries, the untouched one and the later change make five. Without this count,
  // an entry absent from the page would skip its checks and the test would still pass.
  EXPECT_EQ(seen, 5u);
  // Once the later change is undone, the first can be undone again.
  ASSERT_EQ(post(b("/changes/" + later + "/undo")).status, 200);
  EXPECT_FALSE(log_entry(placed[kept]).contains("undo_blocked"));
  // The undo is carried out as well, which shows that the missing reason was right and not merely
  // left out.
  EXPECT_EQ(post(b("/changes/" + placed[kept] + "/undo")).status, 200);
}

}  // namespace
}  // namespace tarvel
