// Where an account starts, over the service's calls: a balance nobody typed in is taken from
// the first statement, and a statement that adds nothing changes nothing.
#include <gtest/gtest.h>

#include "import/import_routes_fixture.h"

namespace tarvel {
namespace {

class AccountStartTest : public ImportRoutesTest {
 protected:
  // A new account as the Add account dialog sends it with the balance box left empty.
  std::string add_unknown(const std::string& name) {
    Answer added = svc.call("POST", b("/accounts"), token,
                            json{{"name", name},
                                 {"kind", "current"},
                                 {"bank", ""},
                                 {"opening_pence", nullptr},
                                 {"opening_date", "2026-12-18"}});
    EXPECT_EQ(added.status, 200) << added.raw;
    return added.body["id"];
  }
};

TEST_F(AccountStartTest, ABalanceLeftEmptyIsTakenFromTheFirstStatement) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t closing;
    const char* date;
    std::int64_t opening;
    const char* start;
  };
  const Case cases[] = {
      // Running balances on the rows, newest first.
      {"paid.csv", fixture("paid_out_paid_in.csv"), 244232, "2026-11-16", 100000, "2026-10-31"},
      // A closing balance printed at the end.
      {"march.ofx", fixture("statement_sgml.ofx"), 248320, "2025-03-31", 100000, "2025-02-28"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = add_unknown(c.name);
    EXPECT_EQ(account_row(id)["opening_known"], false);
    EXPECT_EQ(account_row(id)["balance"], 0);
    Answer up = upload(c.name, c.bytes, id);
    if (up.body["status"] == "mapping") {
      post(up.body["id"], "mapping", {{"mapping", get(up.body["id"])["mapping"]["suggested"]}});
    }
    json done = get(up.body["id"]);
    ASSERT_EQ(done["status"], "done") << done.dump();
    EXPECT_EQ(done["stats"]["account"], json({{"ok", true},
                                              {"statement", c.closing},
                                              {"date", c.date},
                                              {"ours", c.closing},
                                              {"difference", 0}}));
    json row = account_row(id);
    EXPECT_EQ(row["balance"], c.closing);
    EXPECT_EQ(row["opening_pence"], c.opening);
    EXPECT_EQ(row["opening_date"], c.start);
    EXPECT_EQ(row["opening_known"], true);
    EXPECT_TRUE(proposed("verify").empty());
    // Undone, the account waits for its first statement again.
    ASSERT_EQ(post(up.body["id"], "undo").status, 200);
    EXPECT_EQ(account_row(id)["opening_known"], false);
    EXPECT_EQ(account_row(id)["opening_date"], "2026-12-18");
  }
  // A balance typed in, zero included, is the balance.
  EXPECT_EQ(account_row(add_account("Typed", 0, "2026-01-01"))["opening_known"], true);
}

TEST_F(AccountStartTest, AStatementThatAddsNothingChangesNothing) {
  std::string id = add_unknown("Current");
  const std::string file = fixture("paid_out_paid_in.csv");
  Answer up = upload("nov.csv", file, id);
  post(up.body["id"], "mapping", {{"mapping", get(up.body["id"])["mapping"]["suggested"]}});
  ASSERT_EQ(get(up.body["id"])["stats"]["started_account"], "2026-10-31");
  json before = account_row(id);
  Answer again = upload("nov.csv", file, id);
  ASSERT_EQ(again.body["status"], "done") << again.raw;
  EXPECT_EQ(again.body["stats"]["added"], 0);
  EXPECT_FALSE(again.body["stats"].contains("started_account"));
  EXPECT_EQ(account_row(id), before);

  // A transaction dated before a typed-in start is found again in a statement: still nothing
  // moves.
  std::string typed = add_account("Typed", 50000, "2026-11-10");
  ASSERT_EQ(svc.call("POST", b("/transactions"), token,
                     json{{"account_id", typed},
                          {"date", "2026-11-05"},
                          {"amount", -95000},
                          {"payee", "RENT J LANDLORD"}})
                .status,
            200);
  // The layout is known already, so the statement is read at once.
  upload_csv("layout.csv", "Date,Description,Amount\n01/01/2025,Opening,-0.01\n");
  json typed_before = account_row(typed);
  Answer only =
      upload("one.csv", "Date,Description,Amount\n05/11/2026,RENT J LANDLORD,-950.00\n", typed);
  ASSERT_EQ(only.body["status"], "done") << only.raw;
  EXPECT_EQ(only.body["stats"]["duplicates"], 1);
  EXPECT_FALSE(only.body["stats"].contains("started_account"));
  EXPECT_EQ(account_row(typed), typed_before);
}

}  // namespace
}  // namespace tarvel
