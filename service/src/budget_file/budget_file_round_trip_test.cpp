// A budget taken to another service through its file answers every page's calls as it did,
// and what the AI did there can still be approved and undone.
#include <gtest/gtest.h>

#include "budget_file/budget_file_test_budget.h"
#include "budget_file/record_ids.h"

namespace tarvel::testing {
namespace {

class BudgetFileRoundTrip : public BudgetFileTest {};

TEST_F(BudgetFileRoundTrip, ABudgetMovedToAnotherServiceAnswersEveryPageAsBefore) {
  fill();
  std::string file = download();

  TestService there(with_ai());
  std::string owner_there = there.add_user("owner@example.com", "Olive Owner");
  std::string moved;
  ASSERT_EQ(import_file(there, file, "owner@example.com", &moved), 0);
  ASSERT_TRUE(RecordIds::is_record_id(moved)) << moved;
  EXPECT_NE(moved, budget);

  json here = page_answers(svc, owner, budget, month);
  json after = page_answers(there, owner_there, moved, month);
  ASSERT_EQ(here.size(), after.size());
  for (const auto& [path, answer] : here.items()) {
    EXPECT_EQ(after[path], answer) << path;
  }
  // It is the owner's, beside their personal budget, which it left alone.
  json me = there.call("GET", "/api/me", owner_there).body;
  EXPECT_EQ(me["budgets"].size(), 2u) << me.dump();
  // Its records were made anew: the first service's ids name nothing here.
  json first_tx = svc.call("GET", b("/transactions?limit=1"), owner).body["transactions"][0];
  EXPECT_EQ(
      there
          .call("GET", "/api/b/" + moved + "/transactions/" + first_tx["id"].get<std::string>(),
                owner_there)
          .status,
      404);
}

TEST_F(BudgetFileRoundTrip, WhatTheAiDidCanBeUndoneAndItsProposalsAnsweredAfterTheMove) {
  fill();
  TestService there(with_ai());
  std::string owner_there = there.add_user("owner@example.com", "Olive Owner");
  std::string moved;
  ASSERT_EQ(import_file(there, download(), "owner@example.com", &moved), 0);
  const std::string at = "/api/b/" + moved;

  // The regular payment the AI found and the owner approved: undone there, the planned item
  // and its links leave, as they do here.
  json log = there.call("GET", at + "/changes?limit=300&kind=planned_new", owner_there).body;
  ASSERT_EQ(log["changes"].size(), 1u) << log.dump();
  ASSERT_EQ(log["changes"][0]["status"], "approved");
  std::string regular_there = log["changes"][0]["id"];
  ASSERT_EQ(there.call("GET", at + "/planned", owner_there).body["planned"].size(), 2u);
  Answer undone = there.call("POST", at + "/changes/" + regular_there + "/undo", owner_there);
  ASSERT_EQ(undone.status, 200) << undone.raw;
  ASSERT_EQ(post(b("/changes/" + regular + "/undo")).status, 200);
  json plan_there = there.call("GET", at + "/planned", owner_there).body["planned"];
  ASSERT_EQ(plan_there.size(), 1u);
  EXPECT_EQ(plan_there[0]["name"], "Council tax");
  EXPECT_EQ(there.call("GET", at + "/changes?limit=300&kind=planned_new", owner_there)
                .body["changes"][0]["status"],
            "undone");

  // The rule's categorising, undone there, puts the transaction back as it was before; its
  // data names the rule and the categories by their new ids.
  json categorised = there.call("GET", at + "/changes?limit=300&kind=categorise", owner_there).body;
  int undone_rules = 0;
  for (const auto& c : categorised["changes"]) {
    if (c["actor"] != "rule" || c["status"] != "applied") continue;
    std::string target = c["target_id"];
    Answer back =
        there.call("POST", at + "/changes/" + c["id"].get<std::string>() + "/undo", owner_there);
    ASSERT_EQ(back.status, 200) << back.raw;
    json t = there.call("GET", at + "/transactions/" + target, owner_there).body["transaction"];
    EXPECT_EQ(t["category_id"], c["data"]["before"]["category_id"]) << t.dump();
    ++undone_rules;
  }
  const json here_categorised = get(b("/changes?limit=300&kind=categorise"));
  for (const auto& c : here_categorised["changes"]) {
    if (c["actor"] == "rule" && c["status"] == "applied") {
      EXPECT_EQ(post(b("/changes/" + c["id"].get<std::string>() + "/undo")).status, 200);
    }
  }
  wait_for_ai();
  EXPECT_EQ(undone_rules, 1) << categorised.dump();

  // Review's waiting proposals are answered there as here, with the same outcome.
  json review_there = there.call("GET", at + "/review", owner_there).body;
  json review_here = get(b("/review"));
  ASSERT_FALSE(review_there["changes"].empty());
  ASSERT_EQ(review_there["changes"].size(), review_here["changes"].size())
      << review_there.dump(1) << "\n----\n"
      << review_here.dump(1);
  for (std::size_t i = 0; i < review_there["changes"].size(); ++i) {
    std::string there_id = review_there["changes"][i]["id"];
    std::string here_id = review_here["changes"][i]["id"];
    Answer answered = there.call("POST", at + "/changes/" + there_id + "/reject", owner_there);
    EXPECT_EQ(answered.status, 200) << answered.raw;
    EXPECT_EQ(post(b("/changes/" + here_id + "/reject")).status, 200);
  }
  wait_for_ai();
  wait_for_ai_at(there, owner_there, moved);
  IdBlind blind_there, blind_here;
  for (const char* path : {"/review", "/review/count", "/changes?limit=300", "/planned"}) {
    EXPECT_EQ(blind_there(there.call("GET", at + path, owner_there).body), blind_here(get(b(path))))
        << path;
  }
}

}  // namespace
}  // namespace tarvel::testing
