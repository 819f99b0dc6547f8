/*
 * Covers the strict date format, the calendar check behind it and the edges of budget months.
 */
#include "base/dates.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

TEST(DatesTest, OnlyRealDatesWrittenYyyyMmDdAreDates) {
  EXPECT_TRUE(is_date("2025-01-31"));
  EXPECT_TRUE(is_date("2024-02-29"));
  // Well formed, but 2025 is no leap year, so only the calendar check can refuse it.
  EXPECT_FALSE(is_date("2025-02-29"));
  EXPECT_FALSE(is_date("2025-13-01"));
  EXPECT_FALSE(is_date("2025-1-01"));
  EXPECT_FALSE(is_date("2025/01/01"));
  EXPECT_FALSE(is_date("2025-01-01T00:00"));
  EXPECT_FALSE(is_date("0000-01-01"));
  EXPECT_FALSE(is_date(""));
  EXPECT_EQ(format_date(*parse_date("2025-03-09")), "2025-03-09");
}

TEST(DatesTest, TheBudgetMonthIsTheOneThatStartedLast) {
  struct Case {
    const char* date;
    int start;
    const char* month;
  };
  // The cases take the day before a start, the start day itself, a step back over New Year and the
  // latest start allowed.
  for (const auto& c : std::vector<Case>{{"2025-03-09", 1, "2025-03"},
                                         {"2025-03-24", 25, "2025-02"},
                                         {"2025-03-25", 25, "2025-03"},
                                         {"2025-01-10", 25, "2024-12"},
                                         {"2025-12-31", 28, "2025-12"}}) {
    EXPECT_EQ(budget_month(*parse_date(c.date), c.start), c.month) << c.date << " " << c.start;
  }
}

}  // namespace
}  // namespace tarvel
