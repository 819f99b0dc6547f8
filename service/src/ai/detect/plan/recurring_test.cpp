// New regular payments: steady intervals and similar amounts are found; one-offs, irregular
// ones, refunds and what the plan already holds are not.
#include "ai/detect/plan/recurring.h"

#include <gtest/gtest.h>

#include "ai/detect/detect_fixtures.h"

namespace tarvel::detect {
namespace {

using fixtures::day;
using fixtures::pay;

// The plan and the known keys stay empty, so nothing is held back unless a test fills them in
// afterwards. The history keeps the order given.
RecurringInput on(const std::string& today, std::vector<Payment> history) {
  RecurringInput in;
  in.today = day(today);
  in.history = std::move(history);
  return in;
}

// The gaps are 32, 27 and 31 days, and February's payment falls on the 16th, yet the result must
// be a monthly item due on the 15th. The item also has to survive the schedule reader, because its
// JSON is what would be stored in the plan.
TEST(RegularPayments, AMonthlyDebitBecomesAPlannedItemTheScheduleReaderAccepts) {
  auto in = on("2026-04-20", {pay("a", "cur", "2026-01-15", -1099, "NETFLIX.COM"),
                              pay("b", "cur", "2026-02-16", -1099, "NETFLIX.COM"),
                              pay("c", "cur", "2026-03-15", -1099, "NETFLIX.COM"),
                              pay("d", "cur", "2026-04-15", -1099, "NETFLIX.COM")});
  // Two of the four payments carry a category, and the proposed item must still take it: a payment
  // without one does not block the choice.
  in.history[3].category_id = "fun";
  in.history[2].category_id = "fun";
  auto found = find_regular_payments(in);
  ASSERT_EQ(found.size(), 1u);
  const auto& c = found[0];
  EXPECT_EQ(c.kind, "planned_new");
  EXPECT_EQ(c.data["summary"], "Netflix.com: £10.99 out every month. Add it to the plan?");
  EXPECT_EQ(c.data["reason"], "Seen 4 times since 15 Jan 2026, every month, for £10.99 each time.");
  EXPECT_EQ(c.data["key"], "out:netflix com");
  const auto& after = c.data["after"];
  EXPECT_EQ(after["amount"], -1099);
  EXPECT_EQ(after["match"], "netflix com");
  EXPECT_EQ(after["category_id"], "fun");
  EXPECT_EQ(after["account_id"], "cur");
  // With four equal amounts the item gets a tolerance of 10 percent, so identical payments do not
  // lead to an exact-amount match.
  EXPECT_EQ(after["tolerance_pct"], 10.0);
  std::string error;
  auto schedule = schedule_from_json(after["schedule"], &error);
  // An assertion rather than an expectation, because the lines below dereference the schedule; the
  // reader's own error text is printed when it fails.
  ASSERT_TRUE(schedule) << error;
  EXPECT_EQ(schedule->freq, Freq::kMonthly);
  EXPECT_EQ(schedule->day, 15);
  // The schedule starts at the first payment seen, not at the latest one or at today.
  EXPECT_EQ(format_date(schedule->start), "2026-01-15");
  // The schedule gives the payments' own due dates.
  auto dues = due_dates(*schedule, day("2026-01-01"), day("2026-04-30"));
  // The four are the 15th of January, February, March and April; the payment made on 16 February
  // counts against the due date a day earlier.
  EXPECT_EQ(dues.size(), 4u);
}

// The gap makes the dates, the frequency is what the schedule must say, and the words need only
// appear somewhere in the summary.
struct FreqCase {
  Freq freq;
  int gap;  // days between payments
  const char* words;
};

class Frequencies : public ::testing::TestWithParam<FreqCase> {};

// Three payments are exactly kRegularTimes, the fewest that may be found. The amounts are 2000,
// 2050 and 2100, so the furthest is 100 from the latest, under 5 percent and well inside
// kSimilarAmount.
TEST_P(Frequencies, FindsEachSteadyInterval) {
  Day first = day("2024-01-10");
  std::vector<Payment> history;
  for (int i = 0; i < 3; ++i) {
    // Dates are counted in days, not calendar months: 91 days take 10 January 2024 to 10 April and
    // then 10 July, while 365 days land on 9 January 2025 because 2024 is a leap year. The yearly
    // case spans 730 days, more than kRegularHistoryDays, so it relies on the finder using all the
    // history it is handed.
    Day when = first + std::chrono::days{GetParam().gap * i};
    history.push_back(pay("p" + std::to_string(i), "cur", format_date(date_of(when)),
                          -2000 - i * 50, "GYM CLUB"));
  }
  Day last = first + std::chrono::days{GetParam().gap * 2};
  RecurringInput in;
  // Two days after the last payment, so that no case can be taken for one that has stopped.
  in.today = last + std::chrono::days{2};
  in.history = history;
  auto found = find_regular_payments(in);
  ASSERT_EQ(found.size(), 1u) << GetParam().words;
  auto schedule = schedule_from_json(found[0].data["after"]["schedule"], nullptr);
  ASSERT_TRUE(schedule);
  EXPECT_EQ(schedule->freq, GetParam().freq);
  EXPECT_NE(found[0].data["summary"].get<std::string>().find(GetParam().words), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, Frequencies,
                         ::testing::Values(FreqCase{Freq::kWeekly, 7, "every week"},
                                           FreqCase{Freq::kFortnightly, 14, "every 2 weeks"},
                                           FreqCase{Freq::kFourWeekly, 28, "every 4 weeks"},
                                           FreqCase{Freq::kQuarterly, 91, "every 3 months"},
                                           FreqCase{Freq::kYearly, 365, "every year"}));

// The days are 31, 28, 31 and 30, which share no day number; the schedule says -1 for the last day
// of the month. One salary of 251000 among three of 250000 is enough to turn the reason's wording
// into "about".
TEST(RegularPayments, SalaryOnTheLastDayComesInOnTheLastDay) {
  auto in = on("2026-05-05", {pay("a", "cur", "2026-01-31", 250000, "ACME LTD SALARY"),
                              pay("b", "cur", "2026-02-28", 250000, "ACME LTD SALARY"),
                              pay("c", "cur", "2026-03-31", 251000, "ACME LTD SALARY"),
                              pay("d", "cur", "2026-04-30", 250000, "ACME LTD SALARY")});
  auto found = find_regular_payments(in);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data["summary"],
            "Acme Ltd Salary: £2,500.00 in every month. Add it to the plan?");
  EXPECT_EQ(found[0].data["after"]["schedule"]["day"], -1);
  EXPECT_EQ(found[0].data["reason"],
            "Seen 4 times since 31 Jan 2026, every month, for about £2,500.00 each time.");
}

// The name is free text shown when a case fails; it is not used as the test's name.
struct NotRegular {
  const char* name;
  std::vector<Payment> history;
};

class NotRegularPayments : public ::testing::TestWithParam<NotRegular> {};

// With no plan and no known keys, the history alone has to be the ground for finding nothing.
TEST_P(NotRegularPayments, FindsNothing) {
  auto in = on("2026-04-20", GetParam().history);
  EXPECT_TRUE(find_regular_payments(in).empty()) << GetParam().name;
}

// Works on its own copy, so a payment can be built and linked in one expression inside the case
// table.
Payment planned(Payment p) {
  p.planned_id = "rent";
  return p;
}

// The irregular gaps are 17, 41 and 40 days. The amounts far apart are 4 and 18 times the latest
// one. The stopped payment was last seen 136 days before today, with four monthly dates missed. In
// the planned case just the latest payment is linked, and that is enough to drop the whole series.
// Cases are named by index because googletest does not accept spaces in test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotRegularPayments,
    ::testing::Values(NotRegular{"a one-off payment",
                                 {pay("a", "cur", "2026-04-01", -45000, "CURRYS")}},
                      NotRegular{"two payments only",
                                 {pay("a", "cur", "2026-03-01", -1000, "SPOTIFY"),
                                  pay("b", "cur", "2026-04-01", -1000, "SPOTIFY")}},
                      NotRegular{"irregular intervals",
                                 {pay("a", "cur", "2026-01-03", -3000, "CAFE NERO"),
                                  pay("b", "cur", "2026-01-20", -3000, "CAFE NERO"),
                                  pay("c", "cur", "2026-03-02", -3000, "CAFE NERO"),
                                  pay("d", "cur", "2026-04-11", -3000, "CAFE NERO")}},
                      NotRegular{"a refund is money in, not a third payment",
                                 {pay("a", "cur", "2026-02-10", -2500, "ACME SHOES"),
                                  pay("b", "cur", "2026-03-10", -2500, "ACME SHOES"),
                                  pay("c", "cur", "2026-04-10", 2500, "ACME SHOES")}},
                      NotRegular{"amounts far apart",
                                 {pay("a", "cur", "2026-02-10", -2000, "AMAZON"),
                                  pay("b", "cur", "2026-03-10", -9000, "AMAZON"),
                                  pay("c", "cur", "2026-04-10", -500, "AMAZON")}},
                      NotRegular{"it stopped months ago",
                                 {pay("a", "cur", "2025-10-05", -999, "OLD MAGAZINE"),
                                  pay("b", "cur", "2025-11-05", -999, "OLD MAGAZINE"),
                                  pay("c", "cur", "2025-12-05", -999, "OLD MAGAZINE")}},
                      NotRegular{"already paying a planned item",
                                 {pay("a", "cur", "2026-02-01", -95000, "HOMELET"),
                                  pay("b", "cur", "2026-03-01", -95000, "HOMELET"),
                                  planned(pay("c", "cur", "2026-04-01", -95000, "HOMELET"))}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The trailing number differs on each statement line, so the three group together only if it is
// left out of the payee words; the leading DD is left out of the key as well. The first call shows
// that the series is found, which gives the two empty results below their meaning.
TEST(RegularPayments, PassesOverWhatThePlanNamesOrWasAlreadyProposed) {
  std::vector<Payment> history = {pay("a", "cur", "2026-02-01", -3500, "DD THAMES WATER 123"),
                                  pay("b", "cur", "2026-03-01", -3500, "DD THAMES WATER 124"),
                                  pay("c", "cur", "2026-04-01", -3500, "DD THAMES WATER 125")};
  auto in = on("2026-04-20", history);
  auto found = find_regular_payments(in);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data["key"], "out:thames water");

  // The planned amount is 3000 and the payments are 3500, so an item need not agree to the penny
  // to hold a payment back.
  in.plan = {
      fixtures::item("w", "Water", -3000, fixtures::monthly_from("2026-01-01"), "THAMES WATER")};
  EXPECT_TRUE(find_regular_payments(in).empty());

  // The plan is emptied first, so that the known key alone is what silences the finding. The key
  // must match in full, direction included.
  in.plan.clear();
  in.known_keys = {"out:thames water"};
  EXPECT_TRUE(find_regular_payments(in).empty());
}

}  // namespace
}  // namespace tarvel::detect
