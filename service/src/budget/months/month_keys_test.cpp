// Budget months by key and month start: their days and neighbours, and which month a date is in.
#include "budget/months/month_keys.h"

#include <gtest/gtest.h>

#include "base/dates.h"

namespace tarvel {
namespace {

struct RangeCase {
  const char* key;
  int start;
  const char* from;
  const char* to;
  const char* previous;
  const char* next;
};

TEST(MonthKeys, RangeRunsFromTheStartDayToTheDayBeforeTheNextStart) {
  const RangeCase cases[] = {
      {"2025-03", 1, "2025-03-01", "2025-03-31", "2025-02", "2025-04"},
      {"2025-02", 1, "2025-02-01", "2025-02-28", "2025-01", "2025-03"},
      {"2024-02", 1, "2024-02-01", "2024-02-29", "2024-01", "2024-03"},
      {"2025-01", 1, "2025-01-01", "2025-01-31", "2024-12", "2025-02"},
      // Across the year's end.
      {"2025-12", 25, "2025-12-25", "2026-01-24", "2025-11", "2026-01"},
      {"2025-01", 25, "2025-01-25", "2025-02-24", "2024-12", "2025-02"},
      // Across February, in a common year and a leap year.
      {"2025-02", 25, "2025-02-25", "2025-03-24", "2025-01", "2025-03"},
      {"2024-01", 28, "2024-01-28", "2024-02-27", "2023-12", "2024-02"},
      {"2025-02", 28, "2025-02-28", "2025-03-27", "2025-01", "2025-03"},
      {"2025-04", 2, "2025-04-02", "2025-05-01", "2025-03", "2025-05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " from day " + std::to_string(c.start));
    MonthRange r = month_range(c.key, c.start);
    EXPECT_EQ(r.month, c.key);
    EXPECT_EQ(r.from, c.from);
    EXPECT_EQ(r.to, c.to);
    EXPECT_EQ(r.previous, c.previous);
    EXPECT_EQ(r.next, c.next);
  }
}

TEST(MonthKeys, EveryDayFallsInTheMonthWhoseRangeHoldsIt) {
  // Walk two years day by day: the month a date is named for must hold it, for every start day.
  for (int start : {1, 2, 15, 25, 28}) {
    for (int year : {2024, 2025}) {
      for (int month = 1; month <= 12; ++month) {
        for (int day = 1; day <= 31; ++day) {
          auto date = parse_date(format_date({year, month, day}));
          if (!date) continue;
          std::string text = format_date(*date);
          MonthRange r = month_range(budget_month(*date, start), start);
          ASSERT_LE(r.from, text) << text << " from day " << start;
          ASSERT_GE(r.to, text) << text << " from day " << start;
        }
      }
    }
  }
}

TEST(MonthKeys, OnlyRealMonthsWrittenAsYearDashMonthAreKeys) {
  for (const char* good : {"2025-01", "2025-12", "1000-01", "9998-12"}) {
    EXPECT_TRUE(is_month_key(good)) << good;
  }
  for (const char* bad : {"2025-13", "2025-00", "2025-1", "25-01", "2025/01", "abcd-ef",
                          "2025-01-01", "", "0999-12", "9999-12", " 2025-01"}) {
    EXPECT_FALSE(is_month_key(bad)) << bad;
  }
}

TEST(MonthKeys, ShiftCrossesYears) {
  EXPECT_EQ(shift_month("2025-01", -1), "2024-12");
  EXPECT_EQ(shift_month("2025-12", 1), "2026-01");
  EXPECT_EQ(shift_month("2025-02", -3), "2024-11");
  EXPECT_EQ(shift_month("2025-02", 0), "2025-02");
}

}  // namespace
}  // namespace tarvel
