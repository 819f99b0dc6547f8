/*
 * Runs find_duplicates over small tables of statement rows and stored transactions, then checks
 * the text comparison alone and the amount of work done on a large input. The table cases follow a
 * row through the three passes: bank id, exact copy, near miss. A row claimed by an earlier pass
 * never reaches a later one, and a stored transaction is used up by the first row that takes it.
 */
#include "import/duplicates.h"

#include <gtest/gtest.h>

namespace tarvel::import {
namespace {

// An empty id stands for a row without a bank id, which leaves it to the text passes.
StatementRow row(const char* date, std::int64_t amount, const char* payee, const char* id = "") {
  StatementRow r;
  r.date = date;
  r.amount = amount;
  r.payee = payee;
  r.bank_id = id;
  return r;
}

KnownTransaction known(const char* id, const char* date, std::int64_t amount, const char* payee,
                       const char* bank_id = "") {
  return KnownTransaction{id, date, amount, payee, "", bank_id};
}

TEST(DuplicatesTest, CountsCopiesSoGenuineTwinsStayAndOverlapsAddOnlyWhatIsNew) {
  struct Case {
    const char* name;
    std::vector<StatementRow> rows;
    std::vector<KnownTransaction> known;
    std::vector<std::size_t> add;
    int duplicates;
    std::vector<std::pair<std::size_t, std::string>> possible;
  };
  // Copies are counted by using them up: COFFEE and coffee share one text key, so two stored
  // copies absorb two rows, and a third finds none left and is added at position 2. F9 against F1
  // is neither skipped nor flagged, since two different bank ids rule out the exact and the near
  // match alike. For near misses, 12 March is two days from the 10th and within kNearMissDays,
  // while the 14th is four days away. Both Bus rows are in reach of t1, but the first takes it, so
  // the second is added without a flag.
  const Case cases[] = {
      {"two identical purchases in one file stay two",
       {row("2025-03-01", -350, "Coffee"), row("2025-03-01", -350, "Coffee")},
       {},
       {0, 1},
       0,
       {}},
      {"the same statement again adds nothing",
       {row("2025-03-01", -350, "Coffee"), row("2025-03-01", -350, "Coffee")},
       {known("t1", "2025-03-01", -350, "COFFEE"), known("t2", "2025-03-01", -350, "coffee")},
       {},
       2,
       {}},
      {"a third twin in a later statement is new",
       {row("2025-03-01", -350, "Coffee"), row("2025-03-01", -350, "Coffee"),
        row("2025-03-01", -350, "Coffee")},
       {known("t1", "2025-03-01", -350, "Coffee"), known("t2", "2025-03-01", -350, "Coffee")},
       {2},
       2,
       {}},
      {"overlapping statements add only the new days",
       {row("2025-03-10", -100, "A"), row("2025-03-11", -200, "B"), row("2025-03-20", -300, "C")},
       {known("t1", "2025-03-10", -100, "A"), known("t2", "2025-03-11", -200, "B")},
       {2},
       2,
       {}},
      {"the bank's ids match whatever the text says",
       {row("2025-03-10", -100, "TESCO STORES 123", "F1"), row("2025-03-11", -200, "B", "F2")},
       {known("t1", "2025-03-10", -100, "Tesco", "F1")},
       {1},
       1,
       {}},
      {"a new bank id is new even when the text matches",
       {row("2025-03-10", -100, "A", "F9")},
       {known("t1", "2025-03-10", -100, "A", "F1")},
       {0},
       0,
       {}},
      {"a near miss is added and flagged",
       {row("2025-03-12", -4599, "AMAZON MARKETPLACE UK")},
       {known("t1", "2025-03-10", -4599, "Amazon marketplace")},
       {0},
       0,
       {{0, "t1"}}},
      {"four days apart is not a near miss",
       {row("2025-03-14", -4599, "AMAZON")},
       {known("t1", "2025-03-10", -4599, "AMAZON")},
       {0},
       0,
       {}},
      {"other text is not a near miss",
       {row("2025-03-11", -4599, "BOOTS")},
       {known("t1", "2025-03-10", -4599, "AMAZON")},
       {0},
       0,
       {}},
      {"one transaction is the other of one near miss only",
       {row("2025-03-11", -500, "Bus"), row("2025-03-12", -500, "Bus")},
       {known("t1", "2025-03-10", -500, "Bus")},
       {0, 1},
       0,
       {{0, "t1"}}},
  };
  for (const auto& c : cases) {
    DuplicateResult r = find_duplicates(c.rows, c.known);
    EXPECT_EQ(r.add, c.add) << c.name;
    EXPECT_EQ(r.duplicates, c.duplicates) << c.name;
    EXPECT_EQ(r.possible, c.possible) << c.name;
  }
}

TEST(DuplicatesTest, SimilarText) {
  // One key contains the other, which is enough whatever share of the words they have in common.
  EXPECT_TRUE(similar_text(text_key("AMAZON MKTPLACE", "UK"), text_key("Amazon", "")));
  // Neither key contains the other here, but three of the four distinct words are shared, more
  // than the half that is needed.
  EXPECT_TRUE(
      similar_text(text_key("Card payment to Tesco", ""), text_key("TESCO card payment", "")));
  EXPECT_FALSE(similar_text(text_key("Boots", ""), text_key("Tesco", "")));
  // Each run of spaces and punctuation becomes one space, with none at the ends; bytes from 0x80
  // up are kept, so the é survives.
  EXPECT_EQ(text_key("  Café,  Nero ", "#12"), "café nero 12");
}

// A second statement of the same dates and amounts as the first, but other payees: each row is
// compared with the few transactions of its amount and days, not with every one of them.
TEST(DuplicatesTest, ComparesEachRowWithOnlyAFewOfTheSameAmountAndDays) {
  constexpr int kRows = 2000;
  std::vector<StatementRow> rows;
  std::vector<KnownTransaction> stored;
  for (int i = 0; i < kRows; ++i) {
    // Days run from 01 to 28, with a zero put before the first nine. parse_date and the exact
    // match both work on this text form.
    const std::string date =
        "2025-03-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1);
    // Row i and transaction i share date and amount, so only the text keeps them apart: "new payee
    // 5" and "old shop 5" have one word in common out of five. As 28 is a multiple of 7, the day
    // also settles the amount, which leaves each row 71 or 72 candidates instead of 2000.
    rows.push_back(row(date.c_str(), -100 - i % 7, ("NEW PAYEE " + std::to_string(i)).c_str()));
    stored.push_back(KnownTransaction{"t" + std::to_string(i), date, -100 - i % 7,
                                      "OLD SHOP " + std::to_string(i), "", ""});
  }
  DuplicateResult r = find_duplicates(rows, stored);
  EXPECT_EQ(r.add.size(), static_cast<std::size_t>(kRows));
  EXPECT_TRUE(r.possible.empty());
  // Every row is unlike every stored transaction: at most a bounded number of looks each.
  EXPECT_LE(r.texts_compared, static_cast<std::size_t>(kRows) * 200);
  // Without this, a search that never found a candidate would pass the upper bound with a count of
  // zero.
  EXPECT_GT(r.texts_compared, 0u);
}

}  // namespace
}  // namespace tarvel::import
