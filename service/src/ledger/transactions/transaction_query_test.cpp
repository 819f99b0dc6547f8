#include "ledger/transactions/transaction_query.h"

#include <gtest/gtest.h>

#include "http/http_error.h"

namespace tarvel {
namespace {

TEST(TransactionQueryTest, SearchAmountsReadPoundsAndPence) {
  EXPECT_EQ(search_amount("12.50"), 1250);
  EXPECT_EQ(search_amount("12.5"), 1250);
  EXPECT_EQ(search_amount("12"), 1200);
  EXPECT_EQ(search_amount("-3.05"), 305);
  EXPECT_EQ(search_amount("\xc2\xa3"
                          "1,200"),
            120000);
  EXPECT_FALSE(search_amount("tesco"));
  EXPECT_FALSE(search_amount("1.234"));
  EXPECT_FALSE(search_amount("."));
  EXPECT_FALSE(search_amount("12a"));
}

TEST(TransactionQueryTest, UserTextOnlyEverGoesIntoParameters) {
  TransactionFilters f;
  f.account = "a' OR 1=1 --";
  f.q = "50%_off\\";
  f.category = "none";
  WhereClause w = transaction_where("b1", f);
  EXPECT_EQ(w.sql.find("OR 1=1"), std::string::npos);
  EXPECT_EQ(w.sql.find("50%"), std::string::npos);
  // The budget, the account, the text's runs of three characters for the text index (each a
  // literal string of its query language), and the text as a LIKE pattern for payee and
  // description.
  ASSERT_EQ(w.params.size(), 5u);
  EXPECT_EQ(std::get<std::string>(w.params[1]), "a' OR 1=1 --");
  EXPECT_EQ(std::get<std::string>(w.params[2]),
            R"("50%" AND "0%_" AND "%_o" AND "_of" AND "off" AND "ff\")");
  EXPECT_EQ(std::get<std::string>(w.params[3]), "%50\\%\\_off\\\\%");
  EXPECT_NE(w.sql.find("category_id IS NULL AND transfer_id IS NULL"), std::string::npos);
}

TEST(TransactionQueryTest, BadDatesAreRefused) {
  TransactionFilters f;
  f.from = "2025-02-30";
  EXPECT_THROW(transaction_where("b1", f), HttpError);
  f.from = "";
  f.to = "tomorrow";
  EXPECT_THROW(transaction_where("b1", f), HttpError);
}

}  // namespace
}  // namespace tarvel
