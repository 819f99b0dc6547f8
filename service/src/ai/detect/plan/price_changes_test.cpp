// Price changes: two payments running beyond the item's allowance, at about the same new amount.
#include "ai/detect/plan/price_changes.h"

#include <gtest/gtest.h>

#include "ai/detect/detect_fixtures.h"

namespace tarvel::detect {
namespace {

using fixtures::day;
using fixtures::pay;

// "net" is the id of the item in netflix() below, so payment_for finds this payment by its link
// and due date, without looking at its words.
Payment linked(Payment p, const std::string& due) {
  p.planned_id = "net";
  p.planned_date = day(due);
  return p;
}

// The item costs 1099 pence out, due on the 15th of each month from January 2026. Its default 10%
// leaves 109.9 of slack, so payments from 990 to 1208 pence are within the allowance. With the
// default day of 20 April, the newest due date is 15 April.
PriceInput netflix(std::vector<Payment> history, const std::string& today = "2026-04-20") {
  PriceInput in;
  in.today = day(today);
  in.items = {
      fixtures::item("net", "Netflix", -1099, fixtures::monthly_from("2026-01-15"), "NETFLIX")};
  in.history = std::move(history);
  return in;
}

// The walk takes April, paid a day late, then March, and stops, so February's payment at the old
// price is never weighed. Both differ from the plan by 200, above the slack of 109.9.
TEST(PriceChanges, TwoPaymentsRunningAtANewPriceProposeIt) {
  // The new price is beyond the 10% allowed, so matching left both unlinked.
  auto in = netflix({linked(pay("a", "cur", "2026-02-15", -1099, "NETFLIX.COM"), "2026-02-15"),
                     pay("b", "cur", "2026-03-15", -1299, "NETFLIX.COM"),
                     pay("c", "cur", "2026-04-16", -1299, "NETFLIX.COM")});
  auto found = find_price_changes(in);
  ASSERT_EQ(found.size(), 1u);
  const auto& c = found[0];
  EXPECT_EQ(c.kind, "planned_update");
  EXPECT_EQ(c.target, "planned");
  EXPECT_EQ(c.target_id, "net");
  EXPECT_EQ(c.data["summary"], "Netflix went up from £10.99 to £12.99");
  EXPECT_EQ(c.data["reason"],
            "The last two payments, on 15 Mar 2026 and 16 Apr 2026, were both £12.99; the plan "
            "allows 10% either way of £10.99.");
  // Amounts in the data keep their sign, unlike those in the summary, and so does the one in the
  // key.
  EXPECT_EQ(c.data["before"]["amount"], -1099);
  EXPECT_EQ(c.data["after"]["amount"], -1299);
  EXPECT_EQ(c.data["key"], "net:-1299");
}

// Being linked to the item doesn't hide a payment from the check. Each is 300 below the plan, and
// comparing sizes gives "went down".
TEST(PriceChanges, ALinkedPaymentCountsAndAPriceCanFall) {
  auto in = netflix({linked(pay("b", "cur", "2026-03-15", -799, "NETFLIX.COM"), "2026-03-15"),
                     linked(pay("c", "cur", "2026-04-15", -799, "NETFLIX.COM"), "2026-04-15")});
  auto found = find_price_changes(in);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data["summary"], "Netflix went down from £10.99 to £7.99");
}

// On 17 April the due date of the 15th is two days old and unpaid, so it is passed over and March
// and February form the pair.
TEST(PriceChanges, ADueDateOfTheLastFewDaysMayNotBePaidYet) {
  auto in = netflix({pay("b", "cur", "2026-02-15", -1299, "NETFLIX.COM"),
                     pay("c", "cur", "2026-03-15", -1299, "NETFLIX.COM")},
                    "2026-04-17");
  EXPECT_EQ(find_price_changes(in).size(), 1u);
}

// The history is the one thing that varies between cases; the item and the day are those of
// netflix().
struct NoChange {
  const char* name;
  std::vector<Payment> history;
};

class NoPriceChanges : public ::testing::TestWithParam<NoChange> {};

// The name is printed on failure because the generated test names hold just an index.
TEST_P(NoPriceChanges, FindsNothing) {
  EXPECT_TRUE(find_price_changes(netflix(GetParam().history)).empty()) << GetParam().name;
}

// Each case fails a different check. 1150 is 51 from the plan, inside the slack. 1500 and 2500 are
// both beyond it, but they differ by 1000 where 10% of 2500 allows 250. With March missing, the
// walk ends after April's payment. The other payee lacks the item's words, and the refunds have
// the opposite sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoPriceChanges,
    ::testing::Values(NoChange{"only once beyond the allowance",
                               {pay("b", "cur", "2026-03-15", -1099, "NETFLIX.COM"),
                                pay("c", "cur", "2026-04-15", -1299, "NETFLIX.COM")}},
                      NoChange{"within the allowance",
                               {pay("b", "cur", "2026-03-15", -1150, "NETFLIX.COM"),
                                pay("c", "cur", "2026-04-15", -1150, "NETFLIX.COM")}},
                      NoChange{"the two disagree with each other",
                               {pay("b", "cur", "2026-03-15", -1500, "NETFLIX.COM"),
                                pay("c", "cur", "2026-04-15", -2500, "NETFLIX.COM")}},
                      NoChange{"a month was missed between them",
                               {pay("a", "cur", "2026-02-15", -1299, "NETFLIX.COM"),
                                pay("c", "cur", "2026-04-15", -1299, "NETFLIX.COM")}},
                      NoChange{"someone else's payments",
                               {pay("b", "cur", "2026-03-15", -1299, "DISNEY PLUS"),
                                pay("c", "cur", "2026-04-15", -1299, "DISNEY PLUS")}},
                      NoChange{"a refund is not a payment of it",
                               {pay("b", "cur", "2026-03-15", 1299, "NETFLIX.COM REFUND"),
                                pay("c", "cur", "2026-04-15", 1299, "NETFLIX.COM REFUND")}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The same two amounts give a proposal in the first test, so the known key alone makes this result
// empty.
TEST(PriceChanges, AProposalAlreadyMadeIsNotMadeAgain) {
  auto in = netflix({pay("b", "cur", "2026-03-15", -1299, "NETFLIX.COM"),
                     pay("c", "cur", "2026-04-15", -1299, "NETFLIX.COM")});
  in.known_keys = {"net:-1299"};
  EXPECT_TRUE(find_price_changes(in).empty());
}

}  // namespace
}  // namespace tarvel::detect
