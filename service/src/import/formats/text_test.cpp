/*
 * Pins down the shared text readers by running tables of bank-style inputs through them and
 * comparing each result with a written-out expectation. Amounts and dates each go through one loop
 * over a table, so a new spelling is covered by adding a row, and the row's text is printed when
 * it fails. The guessing and encoding tests call the functions directly, since their inputs are
 * lists or raw bytes. No state is shared between the tests.
 */
#include "import/formats/text.h"

#include <gtest/gtest.h>

namespace tarvel::import {
namespace {

TEST(AmountTest, ReadsTheWaysBanksWriteMoney) {
  struct Case {
    const char* text;
    char mark;
    Amount::Status status;
    std::int64_t pence;
  };
  // A digit past the pence is accepted only in the row where it is zero: "12.500" gives 1250,
  // while "12.345" is invalid rather than rounded. The limit is inclusive for both signs:
  // 10000000000.00 is read as 1'000'000'000'000 pence, and one penny more is refused.
  const Case cases[] = {
      {"12.30", '.', Amount::kOk, 1230},
      {"-12.30", '.', Amount::kOk, -1230},
      {"12.30-", '.', Amount::kOk, -1230},
      {"+12.30", '.', Amount::kOk, 1230},
      {"(12.30)", '.', Amount::kOk, -1230},
      {"(£1,250.00)", '.', Amount::kOk, -125000},
      {"£2,500.00", '.', Amount::kOk, 250000},
      {"-£12.30", '.', Amount::kOk, -1230},
      {"£-12.30", '.', Amount::kOk, -1230},
      {"1,234,567.8", '.', Amount::kOk, 123456780},
      {"1.234,56", ',', Amount::kOk, 123456},
      {"-3,20", ',', Amount::kOk, -320},
      {"1 234,56", ',', Amount::kOk, 123456},
      {"12.30 CR", '.', Amount::kOk, 1230},
      {"12.30 DR", '.', Amount::kOk, -1230},
      {"12.30DR", '.', Amount::kOk, -1230},
      {"\xE2\x88\x92"
       "5.00",
       '.', Amount::kOk, -500},
      {"7", '.', Amount::kOk, 700},
      {"12.500", '.', Amount::kOk, 1250},
      {"  ", '.', Amount::kEmpty, 0},
      {"", '.', Amount::kEmpty, 0},
      {"12.345", '.', Amount::kInvalid, 0},
      {"1-2", '.', Amount::kInvalid, 0},
      {"--5", '.', Amount::kInvalid, 0},
      {"12.3.4", '.', Amount::kInvalid, 0},
      {"abc", '.', Amount::kInvalid, 0},
      {"£", '.', Amount::kInvalid, 0},
      {"10000000000.00", '.', Amount::kOk, 1'000'000'000'000},
      {"-10000000000.00", '.', Amount::kOk, -1'000'000'000'000},
      {"10000000000.01", '.', Amount::kInvalid, 0},
      {"99999999999999999999999", '.', Amount::kInvalid, 0},
  };
  for (const auto& c : cases) {
    Amount a = read_amount(c.text, c.mark);
    EXPECT_EQ(a.status, c.status) << c.text;
    // The pence are compared only for readable amounts, so the 0 in the other rows is a filler
    // that nothing checks.
    if (c.status == Amount::kOk) {
      EXPECT_EQ(a.pence, c.pence) << c.text;
    }
  }
  EXPECT_TRUE(read_amount("10000000000.01").too_large);
  EXPECT_TRUE(read_amount("99999999999999999999999").too_large);
  EXPECT_FALSE(read_amount("abc").too_large);
}

TEST(DateTest, ReadsEachOrderSeparatorAndMonthName) {
  struct Case {
    const char* text;
    DateOrder order;
    const char* want;  // "" for no date
  };
  // A month name or a four-digit first number overrides the order given, which is why "4 Mar 2025"
  // is read under kMDY. Numbers that form no calendar day, such as 31/02/2025, give no date
  // instead of rolling into March.
  const Case cases[] = {
      {"04/03/2025", DateOrder::kDMY, "2025-03-04"},
      {"04/03/2025", DateOrder::kMDY, "2025-04-03"},
      {"4-3-25", DateOrder::kDMY, "2025-03-04"},
      {"04.03.2025", DateOrder::kDMY, "2025-03-04"},
      {"2025-03-04", DateOrder::kDMY, "2025-03-04"},  // year first whatever the order
      {"2025/03/04", DateOrder::kYMD, "2025-03-04"},
      {"25/03/04", DateOrder::kYMD, "2025-03-04"},
      {"20250304", DateOrder::kDMY, "2025-03-04"},
      {"4 Mar 2025", DateOrder::kMDY, "2025-03-04"},
      {"04-MAR-25", DateOrder::kDMY, "2025-03-04"},
      {"March 4, 2025", DateOrder::kDMY, "2025-03-04"},
      {"Tue 4th March 2025", DateOrder::kDMY, "2025-03-04"},
      {"4 Sept 2025", DateOrder::kDMY, "2025-09-04"},
      // A time never moves the date, even just before or after midnight.
      {"03/14/2025 23:59", DateOrder::kMDY, "2025-03-14"},
      {"2025-03-14T00:00:01Z", DateOrder::kDMY, "2025-03-14"},
      {"14/03/2025 11:59:59 PM", DateOrder::kDMY, "2025-03-14"},
      {"31/02/2025", DateOrder::kDMY, ""},
      {"45/13/2025", DateOrder::kDMY, ""},
      {"13/14/2025", DateOrder::kMDY, ""},
      {"yesterday", DateOrder::kDMY, ""},
      {"12.30", DateOrder::kDMY, ""},
      {"1/1/1850", DateOrder::kDMY, ""},
      {"", DateOrder::kDMY, ""},
  };
  for (const auto& c : cases) {
    auto d = read_date(c.text, c.order);
    EXPECT_EQ(d ? format_date(*d) : "", c.want) << c.text;
  }
}

TEST(DateTest, GuessesTheOrderThatReadsEveryDate) {
  // 13 cannot be a month, so only day first reads both dates. In the pair at `both` no number
  // before the year exceeds 12, so either order fits and day first wins, flagged as ambiguous.
  EXPECT_EQ(guess_date_order({"01/03/2025", "13/03/2025"}).order, DateOrder::kDMY);
  EXPECT_FALSE(guess_date_order({"01/03/2025", "13/03/2025"}).ambiguous);
  EXPECT_EQ(guess_date_order({"03/01/2025", "03/13/2025"}).order, DateOrder::kMDY);
  auto both = guess_date_order({"01/03/2025", "02/03/2025"});
  EXPECT_EQ(both.order, DateOrder::kDMY);
  EXPECT_TRUE(both.ambiguous);
  EXPECT_FALSE(guess_date_order({"2025-03-01", "2025-03-02"}).ambiguous);
}

TEST(EncodingTest, ReadsUtf8WithOrWithoutMarkAndFallsBackToWindows1252) {
  // The literal is split because a hex escape takes in every hex digit after it: "\xA35" would be
  // one escape, not a pound sign and a 5.
  EXPECT_EQ(to_utf8("\xEF\xBB\xBF\xC2\xA3"
                    "5"),
            "\xC2\xA3"
            "5");
  EXPECT_EQ(to_utf8("\xA3"
                    "5 caf\xE9 \x80"),
            "\xC2\xA3"
            "5 caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));  // an overlong "/"
  // These bytes would encode U+D800, a surrogate, which UTF-8 does not allow.
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
  EXPECT_TRUE(is_valid_utf8("plain \xE2\x82\xAC"));
  // The length is given because a string built from the pointer alone would stop at the first NUL
  // and lose both.
  EXPECT_TRUE(looks_binary(std::string("PK\x03\x04\0\0", 6)));
  EXPECT_FALSE(looks_binary("Date,Amount\r\n01/01/2025,1.00\r\n"));
}

}  // namespace
}  // namespace tarvel::import
