// The list's text search finds exactly what a plain scan of payee and description finds, for
// texts the trigram index serves and for the short ones it cannot, and follows the rows as
// they are added, changed and removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/ledger/transactions_store.h"
#include "store/migrations.h"

namespace tarvel::store {
namespace {

class TextSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = "tarvel-text-search-";
    name.append(::testing::UnitTest::GetInstance()->current_test_info()->name()).append(".sqlite");
    path = (std::filesystem::temp_directory_path() / name).string();
    remove_files();
    db = std::make_unique<Db>(path);
    migrate(*db);
    for (const char* budget : {"b1", "b2"}) {
      db->prepare("INSERT INTO budgets (id, name, personal, created_at) VALUES (?, 'B', 1, 'x')")
          .bind(1, budget)
          .run();
      db->prepare(
            "INSERT INTO accounts (id, budget_id, name, kind, opening_date, created_at) "
            "VALUES (?, ?, 'Current', 'current', '2024-01-01', 'x')")
          .bind(1, account_of(budget))
          .bind(2, budget)
          .run();
    }
  }
  void TearDown() override {
    db.reset();
    remove_files();
  }
  void remove_files() {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  }
  static std::string account_of(const std::string& budget) {
    std::string id = "a_";
    id.append(budget);
    return id;
  }
  void add(const std::string& id, const std::string& payee, const std::string& description,
           const std::string& budget = "b1") {
    std::string date = "2024-03-";
    date.append(std::to_string(10 + next++ % 18));
    NewTransaction t{id,
                     budget,
                     account_of(budget),
                     date,
                     -100 * static_cast<std::int64_t>(next),
                     payee,
                     description,
                     std::string(),
                     std::nullopt,
                     std::string(),
                     std::string("manual"),
                     std::string("2024-03-01T09:00:00Z")};
    insert_transaction(*db, t);
  }
  // The ids the list finds for `text`, in its order.
  std::vector<std::string> found(const std::string& text) {
    TransactionFilter f;
    f.search = text;
    std::vector<std::string> ids;
    for (const auto& t : transaction_page(*db, transaction_where_clause("b1", f), 1000, 0)) {
      ids.push_back(t.id);
    }
    return ids;
  }
  // The same by a plain scan: the text anywhere in payee or description, ASCII letters in either
  // case, as LIKE compares them.
  std::vector<std::string> scanned(const std::string& text) {
    auto stmt = db->prepare(
        "SELECT id FROM transactions WHERE budget_id = 'b1' AND (instr(lower(payee), lower(?1)) "
        "> 0 OR instr(lower(description), lower(?1)) > 0) ORDER BY date DESC, rowid DESC");
    stmt.bind(1, text);
    std::vector<std::string> ids;
    while (stmt.step()) ids.push_back(stmt.text(0));
    return ids;
  }
  std::string path;
  std::unique_ptr<Db> db;
  unsigned next = 0;
};

TEST_F(TextSearchTest, FindsWhatAScanFindsForLongAndShortTexts) {
  add("t1", "Tesco", "CARD PAYMENT TO TESCO STORES 2231");
  add("t2", "Sainsbury's", "SAINSBURYS S/MKTS");
  add("t3", "Café Nero", "CAFÉ NERO LONDON");
  add("t4", "Shop", "50% OFF SALE");
  add("t5", "a_b", "under_score");
  add("t6", "Quote", "he said \"hi\" there");
  add("t7", "x", "");
  add("t8", "", "tesco express");
  add("t9", "Tesco", "other budget's", "b2");
  add("t10", "Ab", "AB CD");
  const std::vector<std::string> cases = {"tesco",  "TeSCo",
                                          "esc",    "es",
                                          "e",      "x",
                                          "ab",     "Ab",
                                          "café",   "CAFÉ",
                                          "afé",    "é",
                                          "50%",    "0% ",
                                          "%",      "_",
                                          "a_b",    "r_s",
                                          "\"hi\"", "\"",
                                          "y's",    "sainsbury's",
                                          "S/M",    "nothing here",
                                          "  ",     "tesco stores 2231",
                                          "2231"};
  for (const auto& text : cases) {
    EXPECT_EQ(found(text), scanned(text)) << "searching for [" << text << "]";
  }
  // The cases are not all empty: the long ones find rows, the short ones too.
  EXPECT_EQ(found("tesco"), (std::vector<std::string>{"t8", "t1"}));
  EXPECT_EQ(found("es"), (std::vector<std::string>{"t8", "t1"}));
  EXPECT_EQ(found("CAFÉ"), (std::vector<std::string>{"t3"}));
}

// A row holding every run of three characters of the text, but never the whole text together,
// is not found: the index only names candidates.
TEST_F(TextSearchTest, EveryPieceApartIsNotTheText) {
  add("t1", "Tesla", "escape from the sconce");
  add("t2", "Tesco", "TESCO STORES");
  add("t3", "Nero", "cafe", "b1");
  add("t4", "Café", "a fé", "b1");
  for (const std::string text : {"tesco", "café"}) {
    EXPECT_EQ(found(text), scanned(text)) << "searching for [" << text << "]";
  }
  EXPECT_EQ(found("tesco"), (std::vector<std::string>{"t2"}));
  EXPECT_EQ(found("café"), (std::vector<std::string>{"t4"}));
}

TEST_F(TextSearchTest, TotalsCountTheSameRowsAsTheList) {
  add("t1", "Tesco", "TESCO STORES");
  add("t2", "Tesco", "TESCO EXPRESS");
  add("t3", "Aldi", "ALDI");
  TransactionFilter f;
  f.search = "tesco";
  Totals totals = transaction_totals(*db, "b1", f);
  EXPECT_EQ(totals.count, 2);
  EXPECT_EQ(totals.sum, -300);
}

TEST_F(TextSearchTest, FollowsRowsAsTheyAreChangedAndRemoved) {
  add("t1", "Tesco", "TESCO STORES");
  add("t2", "Aldi", "ALDI STORES");
  db->prepare("UPDATE transactions SET payee = 'Lidl', description = 'LIDL GB' WHERE id = 't1'")
      .run();
  EXPECT_EQ(found("tesco"), std::vector<std::string>{});
  EXPECT_EQ(found("lidl"), std::vector<std::string>{"t1"});
  remove_transaction(*db, "t2");
  EXPECT_EQ(found("stores"), std::vector<std::string>{});
  EXPECT_EQ(found("aldi"), std::vector<std::string>{});
  // A change of other fields leaves the text as it was.
  set_memo(*db, "t1", "weekly shop");
  EXPECT_EQ(found("lidl"), std::vector<std::string>{"t1"});
}

TEST_F(TextSearchTest, RowsStoredBeforeTheIndexAreFound) {
  // A database from before the index: its rows are indexed when the schema reaches it.
  db.reset();
  remove_files();
  db = std::make_unique<Db>(path);
  migrate(*db, 11);  // the schema before the text index
  db->exec_fixed(
      "INSERT INTO budgets (id, name, personal, created_at) VALUES ('b1', 'B', 1, 'x');"
      "INSERT INTO accounts (id, budget_id, name, kind, opening_date, created_at) "
      "VALUES ('a_b1', 'b1', 'Current', 'current', '2024-01-01', 'x');"
      "INSERT INTO transactions (id, budget_id, account_id, date, amount, payee, source, "
      "created_at) VALUES ('old', 'b1', 'a_b1', '2024-02-01', -5, 'Tesco', 'manual', 'x')");
  migrate(*db);
  EXPECT_EQ(found("tesco"), std::vector<std::string>{"old"});
}

// Starting from the text index's candidates (few matches) gives the same pages, in the same
// order, as walking the budget in date order: days newest first, within a day the latest stored
// first, with the other filters applied, for every offset.
TEST_F(TextSearchTest, APageStartedFromTheIndexIsThePageOfTheDateOrder) {
  for (int i = 0; i < 40; ++i) {
    std::string n = std::to_string(i);
    add("t" + n, i % 3 == 0 ? "Tesco" : "Aldi", i % 2 ? "TESCO STORES " + n : "SHOP " + n,
        i % 7 == 0 ? "b2" : "b1");
  }
  for (bool other_filters : {false, true}) {
    TransactionFilter f;
    f.search = "tesco";
    if (other_filters) {
      f.from = "2024-03-12";
      f.to = "2024-03-20";
    }
    Totals totals = transaction_totals(*db, "b1", f);
    ASSERT_GT(totals.count, 5);
    for (std::int64_t offset :
         {std::int64_t{0}, std::int64_t{3}, std::int64_t{7}, totals.count - 1}) {
      std::vector<std::string> walked, started;
      for (const auto& t : transaction_page(*db, transaction_where_clause("b1", f), 5, offset)) {
        walked.push_back(t.id);
      }
      for (const auto& t :
           transaction_page(*db, transaction_page_clause("b1", f, totals), 5, offset)) {
        started.push_back(t.id);
      }
      EXPECT_FALSE(walked.empty());
      EXPECT_EQ(started, walked) << "offset " << offset;
    }
  }
}

}  // namespace
}  // namespace tarvel::store
