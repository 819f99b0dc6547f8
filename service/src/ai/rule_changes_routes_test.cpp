// Rules and the AI log over HTTP: a learned rule is exactly as wide as the payee the person was
// shown, "is exactly" means exactly, one choice for an unknown payee only offers a rule, every
// category a rule sets is in the log and can be undone there, turning a learned rule down takes
// back what it set, and a rule made by hand is offered for what is already in the budget.
#include <gtest/gtest.h>

#include "ai/ai_test_budget.h"

namespace tarvel {
namespace {

using testing::AiBudgetTest;
using testing::Answer;

// Each test works through the HTTP routes: it adds transactions, calls wait_for_ai so the
// background work is over, then reads transactions, rules and logged changes back as JSON. Tests
// that need a rule learned at once start from placed_by_ai, because correcting a category the AI
// set is what triggers the learning. Entries found with waiting or changes_of supply the ids for
// the approve, reject and undo routes. Where a rule is made matters: before a transaction it acts
// on arrival, after it the rule is only offered.
class RuleChangesTest : public AiBudgetTest {
 protected:
  // The AI's own choice of the category for a payee, approved as it stood.
  std::string placed_by_ai(const std::string& payee, std::int64_t amount,
                           const std::string& category_id) {
    settings(false, 0.8);
    history(payee, category_id, 4);
    std::string id = add_tx(payee, amount);
    wait_for_ai();
    // EXPECT is used because gtest's ASSERT macros can't stand in a function that returns a value.
    // The early return then keeps proposals[0] from being read out of an empty list.
    json proposals = changes_of(id, "categorise");
    EXPECT_EQ(proposals.size(), 1u);
    if (proposals.empty()) return id;
    EXPECT_EQ(post(b("/changes/" + id_of(proposals[0]) + "/approve")).status, 200);
    // Approval leaves the source as "ai", so a later patch_category counts as correcting the AI.
    EXPECT_EQ(tx(id)["cat_source"], "ai");
    return id;
  }
  json waiting(const std::string& kind) {
    json out = json::array();
    // Matches keep the order of the review list, so index 0 in a test is the first of that kind
    // there.
    const json all = get(b("/review"))["changes"];
    for (const auto& c : all) {
      if (c["kind"] == kind) out.push_back(c);
    }
    return out;
  }
};

TEST_F(RuleChangesTest, ALearnedRuleIsExactlyAsWideAsThePayeeThePersonWasShown) {
  std::string parking = placed_by_ai("LEEDS CITY COUNCIL PARKING", -350, council);
  Answer moved = patch_category(parking, transport);
  ASSERT_EQ(moved.status, 200) << moved.raw;
  EXPECT_EQ(moved.body["learned"], true);
  // The rule is in force already but still waits in Review, where it can be turned down. Its
  // summary is a statement; one that is only offered ends in a question mark.
  json learned = waiting("rule_learned");
  ASSERT_EQ(learned.size(), 1u);
  EXPECT_EQ(learned[0]["data"]["summary"],
            "Learned a rule: LEEDS CITY COUNCIL PARKING goes in Transport");
  json list = rules();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["text"], "LEEDS CITY COUNCIL PARKING");
  EXPECT_EQ(list[0]["op"], "equals");

  // These two share "LEEDS CITY COUNCIL" and "LEEDS CITY" with the rule, so a rule cut down to the
  // common words would catch them.
  std::string tax = add_tx("LEEDS CITY COUNCIL CT", -16200);
  std::string dentist = add_tx("LEEDS CITY CENTRE DENTAL", -4500);
  // Case and the doubled space differ from the rule's text, yet it still matches, as "equals"
  // compares folded text.
  std::string again = add_tx("Leeds City Council  Parking", -350);
  wait_for_ai();
  EXPECT_NE(tx(tax)["cat_source"], "rule");
  EXPECT_NE(tx(dentist)["cat_source"], "rule");
  EXPECT_EQ(tx(again)["category_id"], transport);
  EXPECT_EQ(tx(again)["cat_source"], "rule");
}

TEST_F(RuleChangesTest, IsExactlyMatchesTheWholePayeeOnly) {
  ASSERT_EQ(post(b("/rules"), json{{"text", "TESCO STORES"},
                                   {"op", "equals"},
                                   {"direction", "any"},
                                   {"category_id", groceries},
                                   {"account_id", nullptr}})
                .status,
            200);
  // The last two hold the rule's words in full with more text after or around them, so a looser
  // test than "equals" would let them in.
  struct Case {
    const char* payee;
    bool hit;
  } cases[] = {{"TESCO STORES", true},
               {"tesco  stores", true},
               {"TESCO STORES EXPRESS", false},
               {"CARD PAYMENT TO TESCO STORES 3217", false}};
  std::vector<std::string> ids;
  for (const auto& c : cases) ids.push_back(add_tx(c.payee, -500));
  wait_for_ai();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // The source is compared, not the category, so a payee placed in some other way doesn't pass
    // for a hit.
    EXPECT_EQ(tx(ids[i])["cat_source"] == "rule", cases[i].hit) << cases[i].payee;
  }
}

TEST_F(RuleChangesTest, OneChoiceForAPayeeTheAiCouldNotPlaceOnlyOffersARule) {
  std::string repairs = category("Repairs");
  std::string cash = add_tx("QZXV HEADINGLEY 9183", -4000);
  wait_for_ai();
  ASSERT_EQ(tx(cash)["review"], "category");
  Answer chosen = patch_category(cash, repairs);
  ASSERT_EQ(chosen.status, 200);
  // No category of the AI's was overridden here, so the choice alone puts no rule in force.
  EXPECT_EQ(chosen.body["learned"], false);
  EXPECT_TRUE(rules().empty());
  json offered = waiting("rule_learned");
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0]["data"]["summary"], "Learn a rule: QZXV HEADINGLEY 9183 goes in Repairs?");
  // Added while the offer is still open: same payee and amount as after_yes below, so the approval
  // is the only difference between the two.
  std::string before_yes = add_tx("QZXV HEADINGLEY 9183", -4000);
  wait_for_ai();
  EXPECT_NE(tx(before_yes)["cat_source"], "rule");

  // The offer carries no rule_id, so approving it makes the rule from the payee and category kept
  // in the change.
  ASSERT_EQ(post(b("/changes/" + id_of(offered[0]) + "/approve")).status, 200);
  json list = rules();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["text"], "QZXV HEADINGLEY 9183");
  EXPECT_EQ(list[0]["op"], "equals");
  EXPECT_EQ(list[0]["source"], "learned");
  std::string after_yes = add_tx("QZXV HEADINGLEY 9183", -4000);
  wait_for_ai();
  EXPECT_EQ(tx(after_yes)["category_id"], repairs);
  EXPECT_EQ(tx(after_yes)["cat_source"], "rule");
}

TEST_F(RuleChangesTest, EveryCategoryARuleSetsIsInTheLogAndIsUndoneThere) {
  // Made before ACME FOODS is added, so the payment is categorised on arrival instead of being
  // offered in Review.
  std::string rule = post(b("/rules"), json{{"text", "ACME"},
                                            {"op", "contains"},
                                            {"direction", "out"},
                                            {"category_id", groceries},
                                            {"account_id", nullptr}})
                         .body["id"];
  // Direction "out" is stored as a highest amount of -1 with no lowest, so -500 falls inside it.
  std::string id = add_tx("ACME FOODS", -500);
  wait_for_ai();
  ASSERT_EQ(tx(id)["cat_source"], "rule");
  json made = changes_of(id, "categorise");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]["status"], "applied");
  EXPECT_EQ(made[0]["actor"], "rule");
  EXPECT_EQ(made[0]["data"]["summary"], "Put ACME FOODS in Groceries");
  EXPECT_EQ(made[0]["data"]["reason"],
            "Rule: payee or description contains \u201c"
            "ACME\u201d");
  EXPECT_EQ(rules()[0]["hits"], 1);

  ASSERT_EQ(post(b("/changes/" + id_of(made[0]) + "/undo")).status, 200);
  EXPECT_TRUE(tx(id)["category_id"].is_null());
  EXPECT_EQ(tx(id)["review"], "category");  // back for a person to choose
  // Undoing takes the hit back as well, from 1 to 0.
  EXPECT_EQ(rules()[0]["hits"], 0);

  // Applying the rule again is logged the same way.
  Answer applied = post(b("/rules/" + rule + "/apply"));
  ASSERT_EQ(applied.status, 200);
  EXPECT_EQ(applied.body["applied"], 1);
  json again = changes_of(id, "categorise");
  // The undone entry stays in the log and applying adds a second, so again[1] is the new one.
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1]["status"], "applied");
  EXPECT_EQ(again[1]["actor"], "rule");
  EXPECT_EQ(review_count(), 0);
  ASSERT_EQ(post(b("/changes/" + id_of(again[1]) + "/undo")).status, 200);
  EXPECT_TRUE(tx(id)["category_id"].is_null());
}

TEST_F(RuleChangesTest, TurningDownALearnedRuleTakesBackTheCategoriesItSet) {
  std::string first = placed_by_ai("ACME FOODS", -500, groceries);
  ASSERT_EQ(patch_category(first, transport).body["learned"], true);
  // The rule places both of these; only kept is then moved by a person, which sets the two
  // outcomes apart.
  std::string later = add_tx("ACME FOODS", -600);
  std::string kept = add_tx("ACME FOODS", -700);
  wait_for_ai();
  ASSERT_EQ(tx(later)["cat_source"], "rule");
  // A category a person chose since stays theirs.
  ASSERT_EQ(patch_category(kept, groceries).status, 200);

  json learned = waiting("rule_learned");
  // Moving kept away from the rule's category adds no second entry of this kind.
  ASSERT_EQ(learned.size(), 1u);
  // Rejecting goes through the rule's own "categorise" changes, newest first, and undoes them
  // before the rule is deleted.
  ASSERT_EQ(post(b("/changes/" + id_of(learned[0]) + "/reject")).status, 200);
  EXPECT_TRUE(rules().empty());
  EXPECT_TRUE(tx(later)["category_id"].is_null());
  EXPECT_EQ(changes_of(later, "categorise")[0]["status"], "undone");
  EXPECT_EQ(tx(kept)["category_id"], groceries);
  // The person's own correction put this one in Transport, not the rule, so it stays when the rule
  // goes.
  EXPECT_EQ(tx(first)["category_id"], transport);
}

TEST_F(RuleChangesTest, ARuleMadeByHandIsOfferedForWhatIsAlreadyInTheBudget) {
  std::string shopping = category("Shopping");
  std::string one = add_tx("ZORVAX LTD", -2500);
  std::string two = add_tx("ZORVAX LTD 0412", -1500);
  wait_for_ai();
  ASSERT_EQ(tx(one)["review"], "category");
  ASSERT_EQ(tx(two)["review"], "category");
  // Given a category as it is added, so the new rule must pass it over although its payee matches.
  std::string own = add_tx("ZORVAX LTD", -900, groceries);

  ASSERT_EQ(post(b("/rules"), json{{"text", "zorvax"},
                                   {"op", "contains"},
                                   {"direction", "out"},
                                   {"category_id", shopping},
                                   {"account_id", nullptr}})
                .status,
            200);
  // The offers are written before the POST that makes the rule replies, so no wait_for_ai is
  // needed.
  json offers = waiting("categorise");
  ASSERT_EQ(offers.size(), 2u) << get(b("/review")).dump();
  for (const auto& offer : offers) EXPECT_EQ(offer["actor"], "rule");
  EXPECT_EQ(offers[0]["data"]["summary"], "Put ZORVAX LTD in Shopping?");
  // The reason quotes the text as it was sent, in lower case, though it matched "ZORVAX".
  EXPECT_EQ(offers[0]["data"]["reason"],
            "Rule: payee or description contains \u201c"
            "zorvax\u201d");

  Answer all = post(b("/review/approve-all"), json{{"kind", "categorise"}});
  ASSERT_EQ(all.status, 200);
  EXPECT_EQ(all.body["approved"], 2);
  for (const auto& id : {one, two}) {
    EXPECT_EQ(tx(id)["category_id"], shopping) << id;
    // Approving an offer records the rule as the source, not the person who said yes.
    EXPECT_EQ(tx(id)["cat_source"], "rule") << id;
  }
  EXPECT_EQ(tx(own)["category_id"], groceries);
  // Two approved offers make two hits; the transaction already in Groceries adds none.
  EXPECT_EQ(rules()[0]["hits"], 2);
  EXPECT_EQ(review_count(), 0);
}

}  // namespace
}  // namespace tarvel
