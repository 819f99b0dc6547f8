// Unplanned spending: big payments out that the plan did not expect.
#include "ai/detect/plan/unexpected.h"

#include <gtest/gtest.h>

#include "ai/detect/detect_fixtures.h"

namespace tarvel::detect {
namespace {

using fixtures::day;
using fixtures::pay;

// A baseline in which a large payment is reported: the threshold is £50.00, the plan began well
// before the payments, and its one item is a rent that matches HOMELET. Tests then change a single
// thing.
UnexpectedInput with(std::vector<Payment> fresh) {
  UnexpectedInput in;
  in.today = day("2026-04-20");
  in.threshold = 5000;
  in.fresh = std::move(fresh);
  in.plan = {
      fixtures::item("rent", "Rent", -95000, fixtures::monthly_from("2026-01-01"), "HOMELET")};
  in.plan_since = day("2026-01-01");
  return in;
}

TEST(Unexpected, PointsOutAPaymentAtOrAboveTheThreshold) {
  auto found = find_unexpected(with({pay("a", "cur", "2026-04-18", -45000, "CURRYS PC WORLD"),
                                     pay("b", "cur", "2026-04-18", -5000, "GARAGE")}));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].kind, "unexpected");
  EXPECT_EQ(found[0].target_id, "a");
  // Confidence is optional, so this checks that none is set, not that it is low.
  EXPECT_FALSE(found[0].confidence);
  EXPECT_EQ(found[0].data["summary"],
            "£450.00 to Currys Pc World on 18 Apr 2026 wasn't in the plan");
  EXPECT_EQ(found[0].data["reason"],
            "It's at or above the £50.00 of unplanned spending you asked to hear about.");
  EXPECT_EQ(found[1].target_id, "b");  // exactly the threshold counts
}

Payment linked(Payment p) {
  p.planned_id = "rent";
  return p;
}

// Each payment falls to a different rule: one penny under the threshold, money in, linked to an
// item, carrying a planned item's words though unlinked, 108 days old against a limit of 45, and
// listed in skip.
TEST(Unexpected, LeavesAloneWhatThePlanExpectedAndWhatIsNotSpending) {
  auto in = with({pay("small", "cur", "2026-04-18", -4999, "CAFE"),
                  pay("income", "cur", "2026-04-18", 90000, "REFUND FROM CURRYS"),
                  linked(pay("rent", "cur", "2026-04-01", -95000, "HOMELET")),
                  pay("late-rent", "cur", "2026-04-12", -95000, "HOMELET LTD"),
                  pay("old", "cur", "2026-01-02", -60000, "SOFA SHOP"),
                  pay("moved", "cur", "2026-04-18", -20000, "TFR TO SAVINGS")});
  in.skip = {"moved"};
  EXPECT_TRUE(find_unexpected(in).empty());
}

TEST(Unexpected, NothingIsUnplannedBeforeThereIsAPlan) {
  auto in = with({pay("before", "cur", "2026-04-09", -45000, "CURRYS PC WORLD"),
                  pay("after", "cur", "2026-04-10", -45000, "SOFA SHOP")});
  // The first day of the plan counts: the payment of the 10th is reported, that of the 9th is not.
  in.plan_since = day("2026-04-10");
  auto found = find_unexpected(in);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].target_id, "after");
  in.plan.clear();
  // Emptying the plan alone would leave no words to match and report more; it is the missing date
  // that stops everything.
  in.plan_since.reset();
  EXPECT_TRUE(find_unexpected(in).empty());
}

TEST(Unexpected, PayingOffTheirOwnCreditCardIsNotSpending) {
  auto in = with({pay("card", "cur", "2026-04-18", -62000, "BARCLAYCARD", "DIRECT DEBIT"),
                  pay("amex", "cur", "2026-04-18", -30000, "AMERICAN EXPRESS"),
                  pay("shop", "cur", "2026-04-18", -30000, "JOHN LEWIS")});
  // Both "Amex" and "American Express" are listed because the short name does not occur in the
  // statement's full one. The shop payment equals the amex one, so the name alone separates them.
  in.own_cards = {"Barclaycard", "Amex", "American Express"};
  auto found = find_unexpected(in);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].target_id, "shop");
}

}  // namespace
}  // namespace tarvel::detect
