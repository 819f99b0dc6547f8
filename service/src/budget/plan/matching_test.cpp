/*
 * Checks text folding directly and matching through `outcome`, which runs a batch and reduces each
 * decision to a short string. The strings hold payment, item, due date and sureness but not the
 * confidence or the reason, so changes to those two alone go unnoticed here. Items come from
 * `item` as monthly schedules starting in January 2025.
 */
#include "budget/plan/matching.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

MatchItem item(const std::string& id, const std::string& name, std::int64_t amount,
               const std::string& match = "", double tolerance = 10, int day = 1) {
  MatchItem i;
  i.id = id;
  i.name = name;
  i.amount = amount;
  i.match = match;
  i.tolerance_pct = tolerance;
  i.schedule.freq = Freq::kMonthly;
  i.schedule.start = Date{2025, 1, day};
  return i;
}

// The date is dereferenced unchecked, so it must be one that parse_date accepts.
MatchPayment pay(const std::string& id, const char* date, std::int64_t amount,
                 const std::string& text, const std::string& account = "a1") {
  return {id, account, *parse_date(date), amount, text};
}

// "item@due sure|unsure" per matched payment, in payment order.
std::vector<std::string> outcome(const std::vector<MatchItem>& items,
                                 const std::vector<MatchPayment>& payments,
                                 const MatchMemory& memory = {}) {
  std::vector<std::string> out;
  for (const auto& d : match_payments(items, payments, memory)) {
    out.push_back(d.payment_id + ":" + d.item_id + "@" + format_date(d.due) +
                  (d.sure ? " sure" : " unsure"));
  }
  return out;
}

using V = std::vector<std::string>;

TEST(MatchingTest, FoldsCaseAccentsAndPunctuation) {
  EXPECT_EQ(fold_text("  DD HOMELET-LTD/REF 123 "), "dd homelet ltd ref 123");
  EXPECT_EQ(fold_text("CAFÉ Crème Brûlée"), "cafe creme brulee");
  // Ø has no decomposition and folds to ø, not o, so the two spellings are compared with each
  // other instead of with plain ASCII.
  EXPECT_EQ(fold_text("Ärzte Øre"), fold_text("ÄRZTE ØRE"));
}

TEST(MatchingTest, SureUnsureAndNoMatch) {
  // At the default 10% the range is -104500 to -85500. The payment of -94000 is inside it, so it
  // fails for want of a name, while +95000 is outside it. For 15 March the window is 10 to 20
  // March, which holds no due date.
  std::vector<MatchItem> items = {item("rent", "Rent", -95000, "HOMELET")};
  struct Case {
    const char* what;
    MatchPayment payment;
    V expected;
  };
  const std::vector<Case> cases = {
      {"named, on the day", pay("t", "2025-03-01", -95000, "DD HOMELET LTD"),
       V{"t:rent@2025-03-01 sure"}},
      {"named a day late", pay("t", "2025-03-02", -95000, "homelet"), V{"t:rent@2025-03-01 sure"}},
      {"named three days early", pay("t", "2025-02-26", -95000, "HOMELET"),
       V{"t:rent@2025-03-01 sure"}},
      {"the exact amount but not named waits for review",
       pay("t", "2025-03-01", -95000, "STO 0042"), V{"t:rent@2025-03-01 unsure"}},
      {"named, but far from any due date", pay("t", "2025-03-15", -95000, "HOMELET"), V{}},
      {"money in instead of out", pay("t", "2025-03-01", 95000, "HOMELET"), V{}},
      {"a different amount, not named", pay("t", "2025-03-01", -94000, "STO 0042"), V{}},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(items, {c.payment}), c.expected) << c.what;
}

TEST(MatchingTest, ThePriceMayChangeWithinTheTolerance) {
  // The range is -1208 to -990, so -1199 and -1000 pass and -1299 does not.
  std::vector<MatchItem> items = {item("tv", "Netflix", -1099, "", 10, 5)};
  EXPECT_EQ(outcome(items, {pay("t", "2025-03-05", -1199, "NETFLIX.COM")}),
            V{"t:tv@2025-03-05 sure"});
  EXPECT_EQ(outcome(items, {pay("t", "2025-03-05", -1000, "NETFLIX.COM")}),
            V{"t:tv@2025-03-05 sure"});
  EXPECT_EQ(outcome(items, {pay("t", "2025-03-05", -1299, "NETFLIX.COM")}), V{});
  // With no tolerance only -1099 itself fits, and a penny more is refused even though the item is
  // named.
  items[0].tolerance_pct = 0;
  EXPECT_EQ(outcome(items, {pay("t", "2025-03-05", -1100, "NETFLIX.COM")}), V{});
}

TEST(MatchingTest, TwoItemsOfTheSameAmountAreToldApartByTheStatement) {
  // Both items pass every filter for the first payment, so the words alone separate them. When
  // neither is named there are two candidates, and an exact amount no longer helps. When both are
  // named their scores are equal, and the item listed first is the one suggested.
  std::vector<MatchItem> items = {item("tv", "Netflix", -1099, "", 10, 5),
                                  item("music", "Spotify", -1099, "", 10, 5)};
  EXPECT_EQ(outcome(items, {pay("t1", "2025-03-05", -1099, "SPOTIFY P1234"),
                            pay("t2", "2025-03-05", -1099, "Netflix.com")}),
            (V{"t1:music@2025-03-05 sure", "t2:tv@2025-03-05 sure"}));
  // Nothing names either: no guess.
  EXPECT_EQ(outcome(items, {pay("t", "2025-03-05", -1099, "CARD 1234")}), V{});
  // Both named: the user decides.
  EXPECT_EQ(outcome(items, {pay("t", "2025-03-05", -1099, "NETFLIX VIA SPOTIFY")}),
            V{"t:tv@2025-03-05 unsure"});
}

TEST(MatchingTest, ADueDateIsPaidOnce) {
  // The batch is given out of order on purpose: t1 is earlier and must win. The window of t2, 25
  // February to 7 March, holds no other due date, so it gets nothing.
  std::vector<MatchItem> items = {item("rent", "Rent", -95000, "HOMELET")};
  // The second payment in the same batch finds the date taken.
  EXPECT_EQ(outcome(items, {pay("t2", "2025-03-02", -95000, "HOMELET"),
                            pay("t1", "2025-03-01", -95000, "HOMELET")}),
            V{"t1:rent@2025-03-01 sure"});
  MatchMemory memory;
  // The key is item id and then due date; the refused set below puts the payment id first.
  memory.paid.insert({"rent", "2025-03-01"});
  EXPECT_EQ(outcome(items, {pay("t", "2025-03-01", -95000, "HOMELET")}, memory), V{});
  MatchMemory refused;
  refused.refused.insert({"t", "rent"});
  EXPECT_EQ(outcome(items, {pay("t", "2025-03-01", -95000, "HOMELET")}, refused), V{});
}

TEST(MatchingTest, AccountPausedAndEndedItems) {
  MatchItem rent = item("rent", "Rent", -95000, "HOMELET");
  // An item tied to an account takes payments from that account only; once reset, it takes them
  // from either.
  rent.account_id = "a1";
  EXPECT_EQ(outcome({rent}, {pay("t", "2025-03-01", -95000, "HOMELET", "a2")}), V{});
  EXPECT_EQ(outcome({rent}, {pay("t", "2025-03-01", -95000, "HOMELET", "a1")}).size(), 1u);
  rent.account_id.reset();
  EXPECT_EQ(outcome({rent}, {pay("t", "2025-03-01", -95000, "HOMELET", "a2")}).size(), 1u);
  rent.active = false;
  EXPECT_EQ(outcome({rent}, {pay("t", "2025-03-01", -95000, "HOMELET")}), V{});
  rent.active = true;
  // The end falls before 1 March, so the schedule has no due date within five days of the payment.
  rent.schedule.end = Date{2025, 2, 28};
  EXPECT_EQ(outcome({rent}, {pay("t", "2025-03-01", -95000, "HOMELET")}), V{});
}

TEST(MatchingTest, AccentsAndCaseDoNotMatter) {
  // The words come from the name, as `match` is empty, and fold to "cafe creme", which the folded
  // statement contains.
  std::vector<MatchItem> items = {item("cafe", "Café Crème", -450, "", 10, 3)};
  EXPECT_EQ(outcome(items, {pay("t", "2025-03-03", -450, "CAFE CREME LONDON")}),
            V{"t:cafe@2025-03-03 sure"});
}

}  // namespace
}  // namespace tarvel
