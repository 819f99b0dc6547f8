// The rules calls over HTTP: adding, changing, listing and deleting rules, what is refused,
// who may change them, and applying a rule to the budget's transactions.
#include "ai/rules/rule_calls.h"

#include <gtest/gtest.h>

#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// A fresh service with one signed-in owner, two accounts and four expense categories in the
// owner's personal budget. Every test makes its own, so rules and hit counts start from nothing.
// The helpers go through the HTTP calls with the owner's token; a test that needs another person
// or another budget calls svc itself.
struct Budget {
  TestService svc;
  std::string token, base, account, other_account;
  std::map<std::string, std::string> category;  // by name

  // The order matters: the token is needed to find the budget, and base must be set before the
  // accounts and categories can be posted under it.
  Budget() {
    token = svc.add_user("owner@example.com", "Owner");
    base = "/api/b/" + svc.personal_budget(token);
    account = made(svc.call("POST", base + "/accounts", token, json{{"name", "Current"}}));
    other_account = made(svc.call("POST", base + "/accounts", token, json{{"name", "Card"}}));
    for (const char* name : {"Groceries", "Fuel", "Gifts", "Eating out"}) {
      category[name] = made(
          svc.call("POST", base + "/categories", token, json{{"name", name}, {"kind", "expense"}}));
    }
  }

  // Gives the id of what a call has just made. EXPECT_EQ notes a refused call but does not stop
  // the test, so an answer without an id gives "" here and later checks may fail as a consequence;
  // the first failure printed shows the raw answer.
  static std::string made(const Answer& a) {
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body.value("id", "");
  }

  std::string add_rule(const json& body) {
    return made(svc.call("POST", base + "/rules", token, body));
  }

  // Adds a transaction and gives its id. Without a category the field is left out of the body, so
  // the transaction starts uncategorised; with one it counts as the user's own choice, which rules
  // must not touch. Negative amounts are money out. An empty `on` means the first account.
  std::string add_tx(const std::string& payee, std::int64_t amount,
                     std::optional<std::string> category = std::nullopt,
                     const std::string& on = "") {
    json body = {{"account_id", on.empty() ? account : on},
                 {"date", "2026-01-10"},
                 {"amount", amount},
                 {"payee", payee}};
    if (category) body["category_id"] = *category;
    return made(svc.call("POST", base + "/transactions", token, body));
  }

  // Reads the transaction afresh on each call, so a check made after applying a rule sees the
  // stored result.
  json tx(const std::string& id) {
    return svc.call("GET", base + "/transactions/" + id, token).body["transaction"];
  }

  // The rules come in the order they are tried, so index 0 is the one tried first, not the one
  // added first.
  json rules() { return svc.call("GET", base + "/rules", token).body["rules"]; }
};

TEST(RuleCalls, AddsListsChangesAndDeletesRules) {
  Budget b;
  // The null account is sent on purpose: it must be accepted and mean a rule for every account.
  const std::string id = b.add_rule({{"text", " Tesco "},
                                     {"op", "contains"},
                                     {"direction", "out"},
                                     {"category_id", b.category["Groceries"]},
                                     {"account_id", nullptr}});
  json list = b.rules();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], id);
  EXPECT_EQ(list[0]["text"], " Tesco ");  // stored as sent
  EXPECT_EQ(list[0]["op"], "contains");
  // A direction is kept as bounds on the amount: "out" is a highest amount of -1 and no lowest, so
  // -1 fits and 0 does not.
  EXPECT_EQ(list[0]["amount_max"], -1);
  EXPECT_TRUE(list[0]["amount_min"].is_null());
  EXPECT_TRUE(list[0]["account_id"].is_null());
  EXPECT_EQ(list[0]["category_id"], b.category["Groceries"]);
  EXPECT_EQ(list[0]["source"], "user");
  EXPECT_EQ(list[0]["hits"], 0);

  // Changes every field at once. Going from "out" to "in" must set the lowest amount to 1 and also
  // clear the old highest of -1; with both bounds left in place no amount could fit.
  ASSERT_EQ(b.svc
                .call("PATCH", b.base + "/rules/" + id, b.token,
                      json{{"text", "ALDI"},
                           {"op", "starts"},
                           {"direction", "in"},
                           {"category_id", b.category["Gifts"]},
                           {"account_id", b.other_account}})
                .status,
            200);
  list = b.rules();
  EXPECT_EQ(list[0]["text"], "ALDI");
  EXPECT_EQ(list[0]["op"], "starts");
  EXPECT_EQ(list[0]["amount_min"], 1);
  EXPECT_TRUE(list[0]["amount_max"].is_null());
  EXPECT_EQ(list[0]["account_id"], b.other_account);
  EXPECT_EQ(list[0]["category_id"], b.category["Gifts"]);

  // "any" clears the bounds; null clears the account.
  ASSERT_EQ(b.svc
                .call("PATCH", b.base + "/rules/" + id, b.token,
                      json{{"direction", "any"}, {"account_id", nullptr}})
                .status,
            200);
  list = b.rules();
  EXPECT_TRUE(list[0]["amount_min"].is_null());
  EXPECT_TRUE(list[0]["amount_max"].is_null());
  EXPECT_TRUE(list[0]["account_id"].is_null());

  EXPECT_EQ(b.svc.call("DELETE", b.base + "/rules/" + id, b.token).status, 200);
  EXPECT_TRUE(b.rules().empty());
  // Once the rule is gone its id answers 404 to each call that names it, a second delete included.
  EXPECT_EQ(b.svc.call("DELETE", b.base + "/rules/" + id, b.token).status, 404);
  EXPECT_EQ(b.svc.call("PATCH", b.base + "/rules/" + id, b.token, json{{"text", "x"}}).status, 404);
  EXPECT_EQ(b.svc.call("POST", b.base + "/rules/" + id + "/apply", b.token).status, 404);
}

// Each case takes a body that would be accepted and spoils one field, so the refusal can only come
// from that field. The same body is sent as a new rule and as a change to an existing one, because
// both calls must hold to the same checks.
TEST(RuleCalls, RefusesRulesThatCannotWorkWithAMessage) {
  Budget b;
  TestService& svc = b.svc;
  // The stranger's account and category really exist, but in another budget. They must be refused
  // in the same words as an id that exists nowhere, such as "nope".
  const std::string stranger = svc.add_user("stranger@example.com");
  const std::string their_base = "/api/b/" + svc.personal_budget(stranger);
  const std::string their_account =
      Budget::made(svc.call("POST", their_base + "/accounts", stranger, json{{"name", "Theirs"}}));
  const std::string their_category = Budget::made(svc.call(
      "POST", their_base + "/categories", stranger, json{{"name", "Theirs"}, {"kind", "expense"}}));
  const json good = {{"text", "TESCO"},
                     {"op", "contains"},
                     {"direction", "any"},
                     {"category_id", b.category["Groceries"]},
                     {"account_id", nullptr}};
  // `words` is a part of the message to look for, not the whole of it. For a null value that is
  // the name of the field, and for a text of 201 characters, one over kMaxRuleText, it is the
  // limit of 200.
  struct Case {
    const char* field;
    json value;
    const char* words;
  } cases[] = {
      {"text", "   ", "Give the words to look for."},
      {"text", "", "Give the words to look for."},
      {"text", nullptr, "text"},
      {"text", std::string(kMaxRuleText + 1, 'x'), "200"},
      {"op", "is", "Choose how to test the words"},
      {"op", nullptr, "op"},
      {"direction", "sideways", "Choose a direction"},
      {"category_id", their_category, "That category isn't in this budget."},
      {"category_id", "nope", "That category isn't in this budget."},
      {"account_id", their_account, "That account isn't in this budget."},
  };
  // The good body is stored first, which proves that it is accepted and gives the PATCH calls a
  // rule to aim at.
  const std::string id = b.add_rule(good);
  for (const auto& c : cases) {
    // A new copy for each case, so that one case's bad value does not carry over into the next.
    json body = good;
    body[c.field] = c.value;
    for (const auto& [method, path] :
         {std::pair{"POST", b.base + "/rules"}, std::pair{"PATCH", b.base + "/rules/" + id}}) {
      const Answer a = svc.call(method, path, b.token, body);
      EXPECT_EQ(a.status, 400) << method << " " << c.field << " " << c.value.dump();
      EXPECT_NE(a.body.value("error", "").find(c.words), std::string::npos)
          << c.field << ": " << a.raw;
    }
  }
  // Nothing refused was stored or changed.
  ASSERT_EQ(b.rules().size(), 1u);
  // The refused PATCH bodies with another bad field still carried the text "TESCO", so this check
  // bears on the cases that spoil the text.
  EXPECT_EQ(b.rules()[0]["text"], "TESCO");
}

// A plain member of a household may list its rules but gets 403 for adding, changing, applying and
// deleting them.
TEST(RuleCalls, MembersSeeRulesAndManagersChangeThem) {
  Budget b;
  TestService& svc = b.svc;
  const std::string household =
      Budget::made(svc.call("POST", "/api/households", b.token, json{{"name", "Home"}}));
  svc.add_user("member@example.com");
  svc.add_member(household, "member@example.com", "member");
  const std::string member = svc.token_for("member@example.com");
  const std::string base = "/api/b/" + household;
  // Only the text and the test are sent: direction, account and category may all be left out of a
  // new rule.
  const std::string id = Budget::made(
      svc.call("POST", base + "/rules", b.token, json{{"text", "X"}, {"op", "contains"}}));
  EXPECT_EQ(svc.call("GET", base + "/rules", member).status, 200);
  EXPECT_EQ(
      svc.call("POST", base + "/rules", member, json{{"text", "Y"}, {"op", "contains"}}).status,
      403);
  EXPECT_EQ(svc.call("PATCH", base + "/rules/" + id, member, json{{"text", "Y"}}).status, 403);
  EXPECT_EQ(svc.call("POST", base + "/rules/" + id + "/apply", member).status, 403);
  EXPECT_EQ(svc.call("DELETE", base + "/rules/" + id, member).status, 403);
  // Another budget's rule is not found through this one.
  EXPECT_EQ(svc.call("DELETE", b.base + "/rules/" + id, b.token).status, 404);
}

// Seven transactions meet one rule, and only two may be set. Each of the others fails for one
// reason of its own: the user's choice, the direction, the account, being a transfer, or the
// words.
TEST(RuleCalls, ApplyLeavesTheUsersChoicesAndTransfersAndCountsHits) {
  Budget b;
  const std::string groceries = b.category["Groceries"], fuel = b.category["Fuel"];
  const std::string plain = b.add_tx("CARD PAYMENT TO TESCO STORES 3217", -2500);
  // Differs from the rule's words by its accent, its capitals and the extra spaces, all of which
  // folding takes away before the words are compared.
  const std::string accented = b.add_tx("Tésco   Stores", -900);
  const std::string chosen = b.add_tx("TESCO STORES", -1200, fuel);  // the user's own choice
  const std::string refund = b.add_tx("TESCO STORES", 500);          // money in
  const std::string elsewhere = b.add_tx("TESCO STORES", -700, std::nullopt, b.other_account);
  const std::string moved = b.add_tx("TESCO STORES", -3000);
  // Marked as a transfer after it was added. Its words, amount and account all fit the rule, so
  // only the mark keeps it out.
  ASSERT_EQ(
      b.svc.call("PATCH", b.base + "/transactions/" + moved, b.token, json{{"transfer", true}})
          .status,
      200);
  const std::string other = b.add_tx("ALDI", -1500);

  const std::string id = b.add_rule({{"text", "tesco stores"},
                                     {"op", "contains"},
                                     {"direction", "out"},
                                     {"account_id", b.account},
                                     {"category_id", groceries}});
  Answer a = b.svc.call("POST", b.base + "/rules/" + id + "/apply", b.token);
  ASSERT_EQ(a.status, 200) << a.raw;
  EXPECT_EQ(a.body["applied"], 2);
  for (const auto& t : {plain, accented}) {
    // The source "rule" is what lets a later rule move the transaction again, where "user" would
    // hold it in place.
    EXPECT_EQ(b.tx(t)["category_id"], groceries);
    EXPECT_EQ(b.tx(t)["cat_source"], "rule");
  }
  EXPECT_EQ(b.tx(chosen)["category_id"], fuel);
  EXPECT_EQ(b.tx(chosen)["cat_source"], "user");
  for (const auto& t : {refund, elsewhere, moved, other}) {
    EXPECT_TRUE(b.tx(t)["category_id"].is_null()) << t;
  }
  EXPECT_EQ(b.rules()[0]["hits"], 2);

  // Applying again finds nothing new.
  a = b.svc.call("POST", b.base + "/rules/" + id + "/apply", b.token);
  // The two transactions already have this category from the rule, so they are neither set nor
  // counted again and the hits stay at 2.
  EXPECT_EQ(a.body["applied"], 0);
  EXPECT_EQ(b.rules()[0]["hits"], 2);

  // A changed rule moves the transactions it put somewhere, and counts them again.
  ASSERT_EQ(
      b.svc.call("PATCH", b.base + "/rules/" + id, b.token, json{{"category_id", fuel}}).status,
      200);
  a = b.svc.call("POST", b.base + "/rules/" + id + "/apply", b.token);
  // Both transactions are still in Groceries while the rule now says Fuel, so both are set again
  // and the hits go from 2 to 2 + 2 = 4.
  EXPECT_EQ(a.body["applied"], 2);
  EXPECT_EQ(b.tx(plain)["category_id"], fuel);
  EXPECT_EQ(b.rules()[0]["hits"], 4);
}

// Applying one rule still weighs it against the budget's other rules: it sets only the
// transactions that it wins.
TEST(RuleCalls, ApplyingABroadRuleLeavesWhatAMoreParticularOneWins) {
  Budget b;
  const std::string petrol = b.add_tx("TESCO PETROL 12", -4000);
  const std::string shop = b.add_tx("TESCO STORES 12", -2000);
  const std::string specific = b.add_rule(
      {{"text", "tesco petrol"}, {"op", "contains"}, {"category_id", b.category["Fuel"]}});
  const std::string broad =
      b.add_rule({{"text", "tesco"}, {"op", "contains"}, {"category_id", b.category["Groceries"]}});
  // Shown in the order they are tried: longer words first.
  EXPECT_EQ(b.rules()[0]["id"], specific);
  // The words "tesco" are in both payees, but "tesco petrol" wins the first, so one is applied.
  // The petrol transaction stays uncategorised, because the rule that wins it has not been applied
  // itself.
  EXPECT_EQ(b.svc.call("POST", b.base + "/rules/" + broad + "/apply", b.token).body["applied"], 1);
  EXPECT_TRUE(b.tx(petrol)["category_id"].is_null());
  EXPECT_EQ(b.tx(shop)["category_id"], b.category["Groceries"]);
}

TEST(RuleCalls, LearnsARuleForAPayeeAndMovesItWhenTheChoiceChanges) {
  Budget b;
  // The learning and matching functions take the bare budget id, which is what follows "/api/b/"
  // in the base path.
  const std::string budget = b.base.substr(std::string("/api/b/").size());
  Db& db = b.svc.db();
  const std::string first = learn_payee_rule(db, budget, "CARD PAYMENT TO PRET A MANGER 0042", "",
                                             b.category["Eating out"]);
  ASSERT_FALSE(first.empty());
  json list = b.rules();
  ASSERT_EQ(list.size(), 1u);
  // Exactly the payee the person saw, no wider.
  EXPECT_EQ(list[0]["text"], "CARD PAYMENT TO PRET A MANGER 0042");
  EXPECT_EQ(list[0]["op"], "equals");
  EXPECT_EQ(list[0]["source"], "learned");
  // The same payee learned again changes the same rule.
  EXPECT_EQ(learn_payee_rule(db, budget, "CARD PAYMENT TO PRET A MANGER 0042 ", "",
                             b.category["Groceries"]),
            first);
  // The second payee had a space at its end, which makes no difference: there is still one rule,
  // now with the new category.
  list = b.rules();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["category_id"], b.category["Groceries"]);
  // With no payee the description is used, and this one is only a date and a number, so there is
  // nothing to learn from and no rule is made.
  EXPECT_EQ(learn_payee_rule(db, budget, "", "12/03/2025 0099", b.category["Groceries"]), "");

  // The learned rule applies to the payee's other transactions, under the user's rules.
  const std::string tx = b.add_tx("Card Payment to Pret a Manger 0042", -450);
  // The same shop under another wording. The learned rule holds the whole payee, so it must not
  // reach this one.
  const std::string other = b.add_tx("CONTACTLESS PRET A MANGER 77", -450);
  EXPECT_EQ(b.svc.call("POST", b.base + "/rules/" + first + "/apply", b.token).body["applied"], 1);
  EXPECT_EQ(b.tx(tx)["category_id"], b.category["Groceries"]);
  EXPECT_TRUE(b.tx(other)["category_id"].is_null());
  const std::string mine =
      b.add_rule({{"text", "pret"}, {"op", "contains"}, {"category_id", b.category["Eating out"]}});
  // A rule of the user's comes before a learned one even when its words are far shorter, as "pret"
  // is here.
  EXPECT_EQ(b.rules()[0]["id"], mine);
  // The rule set is a temporary that lasts to the end of this statement, so the id is read from
  // the match at once and no pointer is kept.
  EXPECT_EQ(budget_rule_set(db, budget).match({"PRET A MANGER", "", b.account, -100})->id, mine);
}

TEST(RuleCalls, CategorisesNewTransactionsByTheWinningRules) {
  Budget b;
  const std::string budget = b.base.substr(std::string("/api/b/").size());
  // Both rules fit "TESCO PETROL 12". The longer words win, so it goes to Fuel and the "starts"
  // rule gets only the other shop.
  b.add_rule({{"text", "tesco petrol"}, {"op", "contains"}, {"category_id", b.category["Fuel"]}});
  b.add_rule({{"text", "TESCO"}, {"op", "starts"}, {"category_id", b.category["Groceries"]}});
  const std::string petrol = b.add_tx("TESCO PETROL 12", -4000);
  const std::string shop = b.add_tx("tesco stores", -2000);
  const std::string chosen = b.add_tx("TESCO STORES", -900, b.category["Gifts"]);
  const std::string none = b.add_tx("ALDI", -900);
  Db& db = b.svc.db();
  {
    // categorise_by_rules works inside its caller's database transaction, so the test opens one
    // and commits it before reading the results over HTTP.
    Transaction tx(db);
    // Of the five ids only petrol and shop are set. The user's choice, the payee that no rule fits
    // and an id that does not exist are passed over without failing the rest.
    EXPECT_EQ(categorise_by_rules(db, budget, {petrol, shop, chosen, none, "t_missing"}), 2);
    tx.commit();
  }
  EXPECT_EQ(b.tx(petrol)["category_id"], b.category["Fuel"]);
  EXPECT_EQ(b.tx(shop)["category_id"], b.category["Groceries"]);
  EXPECT_EQ(b.tx(shop)["cat_source"], "rule");
  EXPECT_EQ(b.tx(chosen)["category_id"], b.category["Gifts"]);
  EXPECT_TRUE(b.tx(none)["category_id"].is_null());
  // Each rule won one transaction, so a hit goes to the winner alone and not to every rule that
  // fits.
  for (const auto& r : b.rules()) EXPECT_EQ(r["hits"], 1) << r["id"];
}

}  // namespace
}  // namespace tarvel
