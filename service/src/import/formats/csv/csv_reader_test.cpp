/*
 * Runs CSV statements from fixture bytes to finished rows: the bytes are split into a table, the
 * columns are guessed from it, and the rows are read with that mapping. The first test takes a
 * list of layouts through the whole chain, so a wrong guess shows both in the mapping and in the
 * rows it yields. The others look closely at one point, such as quoting, signs, error messages or
 * the header key, and some set the mapping by hand. Amounts are in pence and dates are in
 * year-month-day form.
 */
#include "import/formats/csv/csv_reader.h"

#include <gtest/gtest.h>

#include "import/formats/csv/csv_guess.h"
#include "import/formats/test_files.h"

namespace tarvel::import {
namespace {

using testing::fixture;

// One fixture per hard case: what the guess finds, and the rows it reads with it.
TEST(CsvReaderTest, GuessesAndReadsEachLayout) {
  // One layout and what it must yield. The opening balance follows from the first row: in
  // signed_balance.csv that row is -1230 and leaves 98770, so the opening is 98770 + 1230 =
  // 100000. The layouts without a balance column expect neither an opening nor a closing balance.
  struct Case {
    const char* file;
    char delimiter;
    bool header;
    CsvMapping want;
    // A floor, not an exact score: the guess may be tuned as long as it stays at or above this.
    double min_confidence;
    std::size_t rows;
    StatementRow first;  // date, payee, description, amount, balance
    std::optional<std::int64_t> opening, closing;
  };
  // These two fill CsvMapping by position (date, payee, description, amount, debit, credit,
  // balance). The seven fields share one type, so reordering them in the struct would still
  // compile and silently shift every case.
  auto col = [](int i) { return std::optional<int>(i); };
  const std::optional<int> no;
  const Case cases[] = {
      {"signed_balance.csv",
       ',',
       true,
       {col(0), no, col(1), col(2), no, no, col(3), DateOrder::kDMY, false},
       0.9,
       4,
       {"2025-03-01", "", "CARD PAYMENT TO TESCO STORES", -1230, 98770, ""},
       100000,
       239820},
      {"semicolon_comma.csv",
       ';',
       true,
       {col(0), no, col(1), col(2), no, no, col(3), DateOrder::kDMY, false},
       0.8,
       3,
       {"2025-03-04", "", "Bakery", -320, 109680, ""},
       110000,
       10680},
      {"tab_paid_in_out.csv",
       '\t',
       true,
       {col(0), no, col(2), no, col(3), col(4), col(5), DateOrder::kDMY, false},
       0.9,
       3,
       {"2025-03-04", "", "COFFEE HOUSE", -280, 49720, ""},
       50000,
       46720},
      {"pipe_mdy_time.csv",
       '|',
       true,
       {col(0), col(1), col(2), col(3), no, no, no, DateOrder::kMDY, false},
       0.5,
       3,
       {"2025-03-14", "GARAGE", "Fuel", -4500, std::nullopt, ""},
       std::nullopt,
       std::nullopt},
      {"card_positive.csv",
       ',',
       true,
       {col(0), col(1), no, col(2), no, no, no, DateOrder::kYMD, true},
       0.5,
       5,
       {"2025-03-01", "AMAZON", "", -1999, std::nullopt, ""},
       std::nullopt,
       std::nullopt},
      {"quoted_brackets.csv",
       ',',
       true,
       {col(0), col(1), col(2), col(3), no, no, no, DateOrder::kDMY, false},
       0.5,
       3,
       {"2025-03-07", "Smith, J", "Rent for \"March\"", -125000, std::nullopt, ""},
       std::nullopt,
       std::nullopt},
      {"windows1252.csv",
       ',',
       true,
       {col(0), no, col(1), col(2), no, no, no, DateOrder::kDMY, false},
       0.5,
       2,
       {"2025-04-01", "", "Caf\xC3\xA9 Rouge \xC2\xA3 deal", -1500, std::nullopt, ""},
       std::nullopt,
       std::nullopt},
      {"newest_first.csv",
       ',',
       true,
       {col(0), no, col(1), col(2), no, no, col(3), DateOrder::kDMY, false},
       0.8,
       3,
       {"2025-05-01", "", "A", -100, 9900, ""},
       10000,
       9700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    CsvTable table = read_csv_table(fixture(c.file));
    EXPECT_EQ(table.delimiter, c.delimiter);
    EXPECT_EQ(table.has_header, c.header);
    MappingGuess guess = guess_mapping(table);
    const CsvMapping& m = guess.mapping;
    EXPECT_EQ(m.date, c.want.date);
    EXPECT_EQ(m.payee, c.want.payee);
    EXPECT_EQ(m.description, c.want.description);
    EXPECT_EQ(m.amount, c.want.amount);
    EXPECT_EQ(m.debit, c.want.debit);
    EXPECT_EQ(m.credit, c.want.credit);
    EXPECT_EQ(m.balance, c.want.balance);
    EXPECT_EQ(m.date_format, c.want.date_format);
    EXPECT_EQ(m.invert, c.want.invert);
    EXPECT_GE(guess.confidence, c.min_confidence);
    EXPECT_LE(guess.confidence, 1.0);
    Statement st = read_csv_statement(table, m);
    // ASSERT rather than EXPECT, because rows[0] is read next and must exist. A failure here ends
    // the test, so the layouts after it are not tried.
    ASSERT_EQ(st.rows.size(), c.rows);
    EXPECT_EQ(st.rows[0].date, c.first.date);
    EXPECT_EQ(st.rows[0].payee, c.first.payee);
    EXPECT_EQ(st.rows[0].description, c.first.description);
    EXPECT_EQ(st.rows[0].amount, c.first.amount);
    EXPECT_EQ(st.rows[0].balance, c.first.balance);
    EXPECT_EQ(st.opening, c.opening);
    EXPECT_EQ(st.closing, c.closing);
  }
}

TEST(CsvReaderTest, KeepsLineBreaksInQuotesAndSkipsThePreamble) {
  CsvTable table = read_csv_table(fixture("quoted_brackets.csv"));
  EXPECT_EQ(table.header, (std::vector<std::string>{"Date", "Name", "Reference", "Amount"}));
  ASSERT_EQ(table.rows.size(), 3u);
  EXPECT_EQ(table.rows[1][2], "Invoice 7\nsecond line");
  // The numbers count records, not lines of text: the row with the line break inside quotes is 3
  // and the next one is still 4.
  EXPECT_EQ(table.row_numbers, (std::vector<std::size_t>{2, 3, 4}));
  CsvTable tabbed = read_csv_table(fixture("tab_paid_in_out.csv"));
  EXPECT_EQ(tabbed.header[3], "Paid out");
  // Whatever stands above the first row takes up numbers too, so a row's number still points at
  // its place in the file when there is a preamble.
  EXPECT_EQ(tabbed.row_numbers.front(), 5u);
}

TEST(CsvReaderTest, CardAmountsTurnedOverWhenTheUserSaysSo) {
  CsvTable table = read_csv_table(fixture("card_positive.csv"));
  CsvMapping m = guess_mapping(table).mapping;
  Statement st = read_csv_statement(table, m);
  EXPECT_EQ(st.rows[2].amount, 20000);  // the payment to the card is money in
  // The table holds the cells as read and the sign is settled only by the mapping, so the same
  // table can be read again: the first row is -1999 with invert on and 1999 with it off.
  m.invert = false;
  EXPECT_EQ(read_csv_statement(table, m).rows[0].amount, 1999);
}

TEST(CsvReaderTest, BrokenFilesFailWithAMessageThatSaysWhy) {
  struct Case {
    std::string bytes;
    const char* message_part;
  };
  std::string binary;
  // Runs through the 256 byte values eight times, so NUL and the other control bytes are among
  // them.
  for (int i = 0; i < 2048; ++i) binary += static_cast<char>(i % 256);
  const Case cases[] = {
      {binary, "binary data"},
      {fixture("header_only.csv"), "headings but no transactions"},
      {"Date,Description,Amount\n01/03/2025," + std::string(100000, 'x') + ",-1.00\n",
       "more than 4096 characters"},
      {"just one line of words\nand another\n", "no columns"},
      {"Date,Description,Amount\n01/03/2025,\"never closed,-1.00\n", "never closes"},
      {"", "no columns"},
  };
  for (const auto& c : cases) {
    try {
      // Each of these must fail while the table is being split, before a mapping is involved. An
      // exception of another type isn't caught here and fails the test as well.
      read_csv_table(c.bytes);
      ADD_FAILURE() << "read: " << c.message_part;
    } catch (const ReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

TEST(CsvReaderTest, BadRowsFailNamingTheRow) {
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"garbage_dates.csv", "Row 3: \"45/13/2025\" isn't a date in the day/month/year form."},
      {"too_large.csv",
       "Row 2: the amount is more than Tarvel Budget can hold (ten billion pounds)."},
  };
  for (const auto& c : cases) {
    CsvTable table = read_csv_table(fixture(c.file));
    // Set by hand so that the guess has no part in the result; the date order stays at its
    // default, day first, which is the form the first message names.
    CsvMapping m;
    m.date = 0;
    m.description = 1;
    m.amount = 2;
    try {
      read_csv_statement(table, m);
      ADD_FAILURE() << c.file;
    } catch (const ReadError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  CsvTable table = read_csv_table(fixture("signed_balance.csv"));
  CsvMapping none;
  EXPECT_THROW(read_csv_statement(table, none), ReadError);
  none.date = 0;
  EXPECT_THROW(read_csv_statement(table, none), ReadError);
  // A mapping needs a date, then an amount, and the position must be one the table has. The
  // mapping expected for this file in the first test goes no higher than column 3.
  none.amount = 9;
  EXPECT_THROW(read_csv_statement(table, none), ReadError);
}

TEST(CsvReaderTest, HeaderKeyIgnoresCaseAndSpacesButNotColumns) {
  auto key = [](const char* text) { return header_key(read_csv_table(text)); };
  EXPECT_EQ(key("Date,Amount\n01/01/2025,1.00\n"), key(" DATE , amount\n02/01/2025,2.00\n"));
  // The headings are the same here and only the delimiter differs, yet the keys must differ.
  EXPECT_NE(key("Date,Amount\n01/01/2025,1.00\n"), key("Date;Amount\n01/01/2025;1.00\n"));
  // Without a header the key is empty, so it can't tell one headerless layout from another.
  EXPECT_EQ(key("01/01/2025,1.00,x\n02/01/2025,2.00,y\n"), "");
}

}  // namespace
}  // namespace tarvel::import
