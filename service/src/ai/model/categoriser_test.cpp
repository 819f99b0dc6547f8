#include "ai/model/categoriser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ai/model/calibration.h"

namespace tarvel::ai {
namespace {

std::vector<CategoryInfo> household() {
  return {
      {"c_food", "Groceries", "Everyday", false},
      {"c_out", "Eating out", "Everyday", false},
      {"c_fuel", "Fuel", "Car", false},
      {"c_travel", "Transport", "Travel", false},
      {"c_power", "Gas & electric", "Bills", false},
      {"c_ctax", "Council Tax", "Bills", false},
      {"c_subs", "Subscriptions", "Fun", false},
      {"c_shop", "Shopping", "Everyday", false},
      {"c_health", "Health", "Everyday", false},
      {"c_gifts", "Gifts", "Fun", false},
      {"c_pay", "Salary", "Income", true},
  };
}

TxText card(const std::string& payee, std::int64_t pence, int day = 10) {
  return {payee, "CARD PAYMENT TO " + payee, pence, day};
}

// A merchant the built-in knowledge holds, put in a category of another name, says which
// category it went to and why, not only what kind of merchant it is.
TEST(Categoriser, AKnownMerchantsReasonNamesTheCategoryItWentTo) {
  Categoriser model(
      {{"c_clothes", "Clothes", "Everyday", false}, {"c_food", "Groceries", "Everyday", false}});
  const Guess argos = model.guess(card("ARGOS LTD", -2500));
  ASSERT_EQ(argos.category_id, "c_clothes") << argos.reason;
  EXPECT_EQ(argos.reason,
            "Looks like shopping (\u201cARGOS\u201d), and Clothes is the nearest of your "
            "categories");
  Categoriser named(household());
  EXPECT_EQ(named.guess(card("ARGOS LTD", -2500)).reason,
            "Looks like shopping (\u201cARGOS\u201d)");
}

// A budget with nothing learned places household names by its own category names.
TEST(Categoriser, PlacesUnseenWellKnownMerchantsInTheBudgetsMatchingCategory) {
  Categoriser model(household());
  struct Case {
    TxText tx;
    const char* category;
  } cases[] = {
      {card("TESCO STORES 3217", -4520), "c_food"},
      {card("SAINSBURYS S/MKTS", -2210), "c_food"},
      {card("SHELL 3382", -6100), "c_fuel"},
      {card("ESSO HARROGATE", -5500), "c_fuel"},
      {card("TESCO PFS 1507", -6925), "c_fuel"},  // Tesco's petrol station, not its shop
      {card("TFL TRAVEL CH", -280), "c_travel"},
      {card("TRAINLINE.COM", -4550), "c_travel"},
      {{"OCTOPUS ENERGY", "DD OCTOPUS ENERGY REF 123456", -12000, 6}, "c_power"},
      {{"LEEDS CITY COUNCIL", "DD COUNCIL TAX 99887766", -17800, 1}, "c_ctax"},
      {card("NETFLIX.COM", -1099), "c_subs"},
      {card("BOOTS 1123", -850), "c_health"},
      {card("HIGH STREET PHARMACY", -640), "c_health"},
      {card("NANDOS LEEDS", -3800), "c_out"},
      {{"ACME LTD", "BGC ACME LTD SALARY", 265000, 25}, "c_pay"},
  };
  for (const auto& c : cases) {
    const Guess g = model.guess(c.tx);
    EXPECT_EQ(g.category_id, c.category) << c.tx.payee << ": " << g.reason;
    EXPECT_GT(g.confidence, 0.3) << c.tx.payee;
    EXPECT_FALSE(g.reason.empty());
  }
  // A salary word on money going out is no salary.
  EXPECT_NE(model.guess({"ACME LTD", "SALARY ADVANCE REPAID", -5000, 3}).category_id, "c_pay");
}

TEST(Categoriser, KnowledgeFollowsTheBudgetsOwnNames) {
  // Another household's names: the same merchants land in its nearest categories.
  Categoriser model({{"k1", "Food shopping", "", false},
                     {"k2", "Car", "", false},
                     {"k3", "Household bills", "", false},
                     {"k4", "Wages", "", true}});
  EXPECT_EQ(model.guess(card("ALDI 551", -3000)).category_id, "k1");
  EXPECT_EQ(model.guess(card("BP CONNECT", -5000)).category_id, "k2");
  EXPECT_EQ(model.guess({"BRITISH GAS", "DD BRITISH GAS", -9000, 5}).category_id, "k3");
  EXPECT_EQ(model.guess({"NHS TRUST", "FPI PAYROLL", 180000, 28}).category_id, "k4");
  // Nothing to go on: no category rather than a wild one.
  EXPECT_EQ(model.guess(card("ZXQW HOLDINGS", -1234)).category_id, "");
}

TEST(Categoriser, HistoryBeatsGeneralKnowledge) {
  Categoriser model(household());
  // This household files Tesco under Shopping; its own choices win.
  for (int i = 0; i < 4; ++i)
    model.learn(card("TESCO STORES " + std::to_string(1000 + i), -3000), "c_shop");
  const Guess g = model.guess(card("TESCO STORES 9999", -2500));
  EXPECT_EQ(g.category_id, "c_shop");
  EXPECT_EQ(g.reason, "Seen 4 times as Shopping");
}

TEST(Categoriser, ConfidenceIsHighForAFaithfulPayeeAndLowerForAnAmbiguousOne) {
  Categoriser model(household());
  for (int i = 0; i < 30; ++i) {
    model.learn(card("ALDI STORES", -2000 - 37 * i, 1 + i % 28), "c_food");
    // The same shop for presents and for everyday things, at the same sizes.
    model.learn(card("AMAZON MKTPLACE", -1500 - 41 * i, 1 + i % 28), i % 2 ? "c_gifts" : "c_shop");
  }
  const Guess faithful = model.guess(card("ALDI STORES", -2500, 12));
  const Guess ambiguous = model.guess(card("AMAZON MKTPLACE", -2500, 12));
  EXPECT_EQ(faithful.category_id, "c_food");
  EXPECT_GT(faithful.confidence, 0.9);
  EXPECT_LT(ambiguous.confidence, 0.75);
  EXPECT_LT(ambiguous.confidence + 0.2, faithful.confidence);
}

TEST(Categoriser, ConfidenceGrowsWithTheTimesAPayeeWasSeen) {
  Categoriser model(household());
  model.learn(card("GOLDEN DRAGON", -2200), "c_out");
  const double once = model.guess(card("GOLDEN DRAGON", -2200)).confidence;
  for (int i = 0; i < 10; ++i) model.learn(card("GOLDEN DRAGON", -2200), "c_out");
  EXPECT_LT(once, model.guess(card("GOLDEN DRAGON", -2200)).confidence);
}

TEST(Categoriser, AmountSeparatesTwoUsesOfOnePayee) {
  Categoriser model(household());
  for (int i = 0; i < 12; ++i) {
    model.learn({"J SMITH", "SO J SMITH", -65000, 1}, "c_shop");
    model.learn({"J SMITH", "FPO J SMITH", -2000, 15}, "c_gifts");
  }
  EXPECT_EQ(model.guess({"J SMITH", "SO J SMITH", -65000, 1}).category_id, "c_shop");
  EXPECT_EQ(model.guess({"J SMITH", "FPO J SMITH", -2500, 14}).category_id, "c_gifts");
}

TEST(Categoriser, UnlearnUndoesLearn) {
  Categoriser model(household());
  for (int i = 0; i < 5; ++i) model.learn(card("HALLS BUTCHERS", -1500), "c_food");
  const Guess before = model.guess(card("HALLS BUTCHERS", -1500));
  for (int i = 0; i < 7; ++i) model.learn(card("HALLS BUTCHERS", -1500), "c_gifts");
  EXPECT_EQ(model.guess(card("HALLS BUTCHERS", -1500)).category_id, "c_gifts");
  for (int i = 0; i < 7; ++i) model.unlearn(card("HALLS BUTCHERS", -1500), "c_gifts");
  const Guess after = model.guess(card("HALLS BUTCHERS", -1500));
  EXPECT_EQ(after.category_id, before.category_id);
  EXPECT_EQ(after.reason, before.reason);
  // Taking back what was never learned changes nothing.
  model.unlearn(card("HALLS BUTCHERS", -1500), "c_health");
  model.unlearn(card("SOMEONE ELSE", -1500), "c_food");
  EXPECT_EQ(model.guess(card("HALLS BUTCHERS", -1500)).reason, before.reason);

  // Taking back another payee's choice leaves the one learned alone, and confidences stay
  // probabilities.
  Categoriser one(household());
  one.learn(card("HALLS BUTCHERS", -1500), "c_food");
  one.unlearn(card("SOMEONE ELSE", -1500), "c_food");
  const Guess kept = one.guess(card("HALLS BUTCHERS", -1500));
  EXPECT_EQ(kept.category_id, "c_food");
  EXPECT_GE(kept.confidence, 0.0);
  EXPECT_LE(kept.confidence, 1.0);
  for (const char* other : {"HALLS FLORIST", "ZZYX CORP", "TESCO STORES 2231"}) {
    const Guess g = one.guess(card(other, -1500));
    EXPECT_TRUE(g.confidence >= 0.0 && g.confidence <= 1.0) << other << " " << g.confidence;
  }

  // A payee learned once and taken back is unknown again.
  Categoriser fresh(household());
  fresh.learn(card("ZXQW HOLDINGS", -1234), "c_shop");
  EXPECT_EQ(fresh.guess(card("ZXQW HOLDINGS", -1234)).category_id, "c_shop");
  fresh.unlearn(card("ZXQW HOLDINGS", -1234), "c_shop");
  EXPECT_EQ(fresh.guess(card("ZXQW HOLDINGS", -1234)).category_id, "");
}

TEST(Categoriser, ForgetsCategoriesThatAreGone) {
  Categoriser model(household());
  for (int i = 0; i < 5; ++i) model.learn(card("ZXQW HOLDINGS", -1234), "c_gifts");
  auto fewer = household();
  std::erase_if(fewer, [](const CategoryInfo& c) { return c.id == "c_gifts"; });
  model.set_categories(fewer);
  EXPECT_NE(model.guess(card("ZXQW HOLDINGS", -1234)).category_id, "c_gifts");
  model.set_categories(household());
  EXPECT_EQ(model.guess(card("ZXQW HOLDINGS", -1234)).category_id, "c_gifts");
}

// Online calibration: a payee that is right half the time ends up near one half.
TEST(Categoriser, ConfidenceFollowsTheTrackRecord) {
  Categoriser model(household());
  for (int i = 0; i < 200; ++i) {
    model.learn(card("COIN SHOP " + std::to_string(i % 7), -1000), i % 2 ? "c_shop" : "c_gifts");
  }
  const double c = model.guess(card("COIN SHOP 3", -1000)).confidence;
  EXPECT_GT(c, 0.3);
  EXPECT_LT(c, 0.7);
}

// A payee always put in one category is still not sure of what its history never showed.
TEST(Categoriser, APayeesOnlyCategoryIsLessSureOfWhatItsHistoryNeverShowed) {
  Categoriser model(household());
  for (int i = 0; i < 6; ++i) {
    model.learn({"LEEDS CITY COUNCIL", "DD LEEDS CITY COUNCIL", -16200, 1}, "c_ctax");
  }
  const Guess repeat = model.guess({"LEEDS CITY COUNCIL", "DD LEEDS CITY COUNCIL", -16200, 1});
  EXPECT_EQ(repeat.category_id, "c_ctax");
  EXPECT_GT(repeat.confidence, 0.8);
  const TxText odd[] = {
      {"LEEDS CITY COUNCIL", "DD LEEDS CITY COUNCIL", -350, 1},       // far smaller
      {"LEEDS CITY COUNCIL", "LEEDS CITY COUNCIL REFUND", 16200, 9},  // money in
      {"LEEDS CITY COUNCIL PARKING", "CARD PAYMENT", -16000, 1},      // another service
  };
  for (const auto& tx : odd) {
    const Guess g = model.guess(tx);
    EXPECT_LT(g.confidence, 0.8) << tx.payee << " " << tx.amount << ": " << g.reason;
    EXPECT_LT(g.confidence + 0.1, repeat.confidence) << tx.payee << " " << tx.amount;
  }
  // A new branch of a known shop, with nothing pointing elsewhere, is surer than a payee whose
  // new words point at another category.
  for (int i = 0; i < 6; ++i) model.learn(card("GREGGS BAKERY", -350 - 10 * i), "c_out");
  const Guess branch = model.guess(card("GREGGS BAKERY LEEDS", -380));
  const Guess other = model.guess(card("GREGGS BAKERY PARKING", -380));
  EXPECT_EQ(branch.category_id, "c_out");
  EXPECT_GT(branch.confidence, other.confidence + 0.1);
}

// Confidence on a new payee comes from how new payees fared with their own history held out:
// where a payee's words have said nothing about its category, a new one is not trusted.
TEST(Categoriser, ANewPayeeIsOnlyAsSureAsNewPayeesHaveProvedRight) {
  Categoriser model(household());
  const char* cats[] = {"c_shop", "c_gifts", "c_health", "c_food"};
  for (int i = 0; i < 40; ++i) {
    const std::string payee =
        std::string{static_cast<char>('A' + i % 26), static_cast<char>('A' + i / 26), 'X'} +
        " TRADING";
    for (int k = 0; k < 3; ++k) model.learn(card(payee, -1500 - 100 * k), cats[(i * 7) % 4]);
  }
  const Guess g = model.guess(card("ZZX TRADING", -1600));
  EXPECT_LT(g.confidence, 0.5) << g.category_id << " " << g.reason;
  // A known payee of the same budget is still sure.
  EXPECT_GT(model.guess(card("AAX TRADING", -1600)).confidence, 0.8);
}

}  // namespace
}  // namespace tarvel::ai

TEST(Calibration, ScoresOutsideZeroToOneStayInTheBins) {
  tarvel::ai::Calibration c;
  c.set_prior(0.9);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double raw : {nan, -3.0, 7.0}) {
    c.add(raw, true);
    const double p = c.map(raw);
    EXPECT_TRUE(p >= 0.0 && p <= 1.0) << raw << " maps to " << p;
  }
}
