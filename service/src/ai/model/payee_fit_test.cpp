#include "ai/model/payee_fit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvel::ai {
namespace {

AmountStats seen(std::initializer_list<double> pounds) {
  AmountStats s;
  for (double p : pounds) s.add(std::log(p * 100), 1);
  return s;
}

double fit(const AmountStats& s, double pounds) { return amount_fit(s, std::log(pounds * 100)); }

TEST(PayeeFit, AnAmountFitsWithinTheSpreadSeenAndLessTheFurtherOutside) {
  const AmountStats council = seen({162, 162, 162, 162});
  EXPECT_EQ(fit(council, 162), 1);
  EXPECT_EQ(fit(council, 170), 1);  // a new year's rise
  EXPECT_LT(fit(council, 3.5), 0.01);
  EXPECT_LT(fit(council, 16200), 0.01);
  EXPECT_GT(fit(council, 16.2), 0.5);  // a tenth: unusual, not unheard of

  // A shop paid anything from £15 to £120 allows much more than a bill always the same.
  const AmountStats shop = seen({15, 40, 120, 65, 22, 90});
  EXPECT_EQ(fit(shop, 150), 1);
  EXPECT_GT(fit(shop, 150), fit(council, 3000));
  EXPECT_LT(fit(shop, 5000), 0.2);

  // Nothing seen: nothing to hold against the amount.
  EXPECT_EQ(fit(AmountStats{}, 5), 1);
}

TEST(PayeeFit, TakingBackEveryAmountLeavesNothing) {
  AmountStats s = seen({10, 20});
  s.add(std::log(1000.0), -1);
  s.add(std::log(2000.0), -1);
  EXPECT_EQ(s.n, 0);
  EXPECT_EQ(fit(s, 5000), 1);
}

TEST(PayeeFit, ABadFitCapsTheConfidence) {
  EXPECT_EQ(confidence_ceiling(1), 1);
  EXPECT_LT(confidence_ceiling(PayeeFit{1, kNewSign, 1}.overall()), 0.8);
  EXPECT_LT(confidence_ceiling(PayeeFit{1, 1, kOtherWording}.overall()), 0.8);
  EXPECT_GT(confidence_ceiling(PayeeFit{1, 1, kNewWording}.overall()), 0.9);
}

}  // namespace
}  // namespace tarvel::ai
