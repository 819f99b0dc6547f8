// Statement files of each kind over the service's calls: OFX payees in CDATA sections, a
// bank's error, an investment statement and several accounts in one OFX file; QIF splits; a
// PDF statement over two pages.
#include <gtest/gtest.h>

#include "import/import_routes_fixture.h"

namespace tarvel {
namespace {

using import::testing::two_page_statement_pdf;

class ReadersRoutesTest : public ImportRoutesTest {
 protected:
  json transactions_of(const std::string& import_id) {
    return svc.call("GET", b("/transactions?import=" + import_id), token).body["transactions"];
  }
};

TEST_F(ReadersRoutesTest, OfxPayeesInCdataSectionsAreKeptAndItsClosingBalanceIsChecked) {
  // The file's three rows come to -3844, so a card that starts at -30169 ends on the statement's
  // closing balance: -30169 - 3844 = -34013.
  std::string card = add_account("Card", -30169, "2026-10-31");
  Answer up = upload("card.ofx", fixture("cdata_closing.ofx"), card);
  ASSERT_EQ(up.body["status"], "done") << up.raw;
  json rows = transactions_of(up.body["id"]);
  ASSERT_EQ(rows.size(), 3u);
  std::map<std::string, json> by_date;
  for (const auto& t : rows) by_date[t["date"]] = t;
  // The ampersand and angle brackets must come through as plain characters, with the text not cut
  // short at the first bracket.
  EXPECT_EQ(by_date["2026-11-04"]["payee"], "WAITROSE & PARTNERS <LEEDS>");
  EXPECT_EQ(by_date["2026-11-04"]["description"], "Contactless");
  EXPECT_EQ(by_date["2026-11-12"]["payee"], "JOHN LEWIS");
  json done = get(up.body["id"]);
  EXPECT_EQ(done["statement"]["closing"], -34013);
  EXPECT_EQ(done["stats"]["account"]["ok"], true);
  EXPECT_EQ(done["stats"]["check"]["checked"], true);
  EXPECT_EQ(done["stats"]["check"]["ok"], true);

  // Into a card whose typed balance is wrong: the difference is told as the app shows amounts
  // and dates, with a minus sign and "30 Nov".
  std::string other = add_account("Other card", 0, "2026-10-31");
  // The same file goes into a second account, where its rows are added again and counted from 0:
  // the balance reaches -3844 against the statement's -34013.
  Answer off = upload("card.ofx", fixture("cdata_closing.ofx"), other);
  EXPECT_EQ(get(off.body["id"])["stats"]["check"]["ok"], false);
  auto verify = proposed("verify");
  ASSERT_EQ(verify.size(), 1u);
  // The bytes are UTF-8 for the minus and pound signs. The literal is broken after each pound sign
  // because a hex escape swallows any hex digits that follow, such as the 3 of 340.13.
  EXPECT_EQ(verify[0].data["summary"],
            "The statement says the balance on 30 Nov was \xE2\x88\x92\xC2\xA3"
            "340.13; Tarvel Budget says \xE2\x88\x92\xC2\xA3"
            "38.44.");
}

TEST_F(ReadersRoutesTest, OfxFilesWithoutOneBankStatementSayWhy) {
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"bank_error.ofx",
       "Your bank answered with an error instead of a statement: \"Statement not available for "
       "the requested dates\""},
      {"investment.ofx",
       "This OFX file is an investment statement: it holds no bank or card transactions."},
      {"two_accounts.ofx",
       "This OFX file holds statements of 2 accounts. Download each account's statement on its "
       "own and import it into that account."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Answer up = upload(c.file, fixture(c.file));
    // The upload itself succeeds; that the file can't be used is told by the record's status and
    // message.
    ASSERT_EQ(up.status, 200) << up.raw;
    EXPECT_EQ(up.body["status"], "failed");
    EXPECT_EQ(up.body["message"], c.message);
  }
  // Counted after all the cases, so a file with two accounts must not have added even one of them.
  EXPECT_EQ(count(), 0);
}

// Dates are looked up by payee, so a split's date that replaced its transaction's own would show
// under that payee.
TEST_F(ReadersRoutesTest, AQifSplitsOwnDateLeavesTheTransactionsDate) {
  Answer up = upload("nov.qif", fixture("split_dates.qif"));
  ASSERT_EQ(up.body["status"], "done") << up.raw;
  json rows = transactions_of(up.body["id"]);
  ASSERT_EQ(rows.size(), 2u);
  std::map<std::string, std::string> date_of;
  for (const auto& t : rows) date_of[t["payee"]] = t["date"];
  EXPECT_EQ(date_of["TESCO STORES"], "2026-11-04");
  EXPECT_EQ(date_of["NETFLIX"], "2026-11-09");
}

// The account is made with no opening balance, so the final balance also shows that the
// statement's opening was taken as its start.
TEST_F(ReadersRoutesTest, ATwoPagePdfStatementReadsEveryRowAcrossThePageBreak) {
  Answer added =
      svc.call("POST", b("/accounts"), token,
               json{{"name", "Classic"}, {"kind", "current"}, {"opening_pence", nullptr}});
  ASSERT_EQ(added.status, 200) << added.raw;
  Answer up = upload("november.pdf", two_page_statement_pdf(), added.body["id"]);
  ASSERT_EQ(up.status, 200) << up.raw;
  // A PDF may still be being read when the upload is answered, so the checks wait for the settled
  // record.
  json done = settled(up.body["id"]);
  ASSERT_EQ(done["status"], "done") << done.dump();
  EXPECT_EQ(done["stats"]["rows"], 9);
  EXPECT_EQ(done["stats"]["added"], 9);
  EXPECT_EQ(done["stats"]["check"]["ok"], true);
  EXPECT_EQ(done["statement"], json({{"opening", 100000}, {"closing", 146457}}));
  EXPECT_EQ(done["stats"]["account"]["ok"], true);
  // Money out and money in are summed apart, because two rows with opposite mistakes could cancel
  // out in a single total.
  std::int64_t out = 0, in = 0;
  std::map<std::string, std::string> date_of;
  for (const auto& t : transactions_of(up.body["id"])) {
    std::int64_t a = t["amount"];
    (a < 0 ? out : in) += a;
    date_of[t["description"]] = t["date"];
  }
  // These totals tie in with the statement's balances: 100000 - 153543 + 200000 = 146457.
  EXPECT_EQ(out, -153543);
  EXPECT_EQ(in, 200000);
  // The day that runs over the page break keeps its date on both sides.
  EXPECT_EQ(date_of["CARD BOOTS 1123"], "2026-11-09");
  EXPECT_EQ(date_of["CARD PRET A MANGER"], "2026-11-09");
  // The rows alone come to 46457; the other 100000 is the statement's opening balance.
  EXPECT_EQ(account_row(added.body["id"])["balance"], 146457);
}

}  // namespace
}  // namespace tarvel
