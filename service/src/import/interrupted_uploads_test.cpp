// Uploads that did not end as they should: one cut short before its file was read is read again
// as what it is; one refused for a full disk keeps nothing; a statement of too many rows is
// refused with words that say so.
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/dates.h"
#include "import/formats/statement.h"
#include "store/ledger/imports_store.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// Brings about endings that an ordinary upload doesn't reach and checks what the service makes of
// them. The fixture gives a signed-in owner a budget with one current account opened at 0. One
// test writes a half-finished import straight into the store and lets a GET find it, one caps the
// size of the SQLite database so that an upload runs out of room, and one sends a row more than a
// statement may have.
class InterruptedUploadsTest : public ::testing::Test {
 protected:
  // The budget id must be known before the first b() path is built, and the account id before
  // upload() is used.
  void SetUp() override {
    token = svc.add_user("owner@example.com", "Olive Owner");
    budget = svc.personal_budget(token);
    svc.call("POST", b("/terms"), token, json{{"accept", true}});
    svc.call("POST", b("/setup"), token, json{{"month_start", 1}, {"starter", false}});
    account = svc.call("POST", b("/accounts"), token,
                       json{{"name", "Current"},
                            {"kind", "current"},
                            {"opening_pence", 0},
                            {"opening_date", "2024-01-01"}})
                  .body["id"];
  }
  std::string b(const std::string& rest) const { return "/api/b/" + budget + rest; }
  // The name goes into the query unencoded, so tests must use names without spaces, "&" or "#".
  Answer upload(const std::string& name, const std::string& bytes) {
    return svc.send_raw("POST", b("/imports?account=" + account + "&name=" + name), token, bytes,
                        "application/octet-stream");
  }

  TestService svc;
  std::string token, budget, account;
};

// Builds a QIF file whose rows all differ in amount and payee, so none can pass for a duplicate.
// Days stay within 1 to 28: row 30 is D3/03/2025, T-130.00, SHOP NUMBER 30.
std::string qif(int rows) {
  std::string out = "!Type:Bank\n";
  for (int i = 0; i < rows; ++i) {
    out += "D" + std::to_string(i % 28 + 1) + "/03/2025\nT-" + std::to_string(100 + i) +
           ".00\nPSHOP NUMBER " + std::to_string(i) + "\n^\n";
  }
  return out;
}

// What kill -9 leaves of an upload stopped between storing its file and reading it.
TEST_F(InterruptedUploadsTest, AnUploadCutShortIsReadAgainAsWhatItWas) {
  // The expected status depends on the kind: a CSV with new headings still has to ask for its
  // columns, while a QIF goes right through.
  struct Case {
    const char* kind;
    std::string bytes;
    const char* status;
  } cases[] = {
      {"csv", "Date,Description,Amount\n2025-03-01,SHOP,-1.00\n", "mapping"},
      {"qif", qif(3), "done"},
  };
  for (const auto& c : cases) {
    ImportRecord record;
    record.id = new_id("imp");
    record.budget_id = budget;
    record.account_id = account;
    record.filename = std::string("statement.") + c.kind;
    record.kind = c.kind;
    record.status = "reading";
    record.created_at = now_timestamp();
    {
      // The record and its file are committed together, and the write turn ends with the block,
      // before the service is called.
      auto turn = svc.db().write();
      Transaction tx(svc.db());
      insert_import(svc.db(), record);
      store_import_file(svc.db(), record.id, c.bytes);
      tx.commit();
    }
    // There is no polling here: the first GET must already show the finished reading.
    Answer got = svc.call("GET", b("/imports/" + record.id), token);
    ASSERT_EQ(got.status, 200) << got.raw;
    EXPECT_EQ(got.body["import"]["status"], c.status) << c.kind << ": " << got.raw;
    EXPECT_EQ(got.body["import"]["kind"], c.kind);
  }
}

TEST_F(InterruptedUploadsTest, AnUploadRefusedForAFullDiskKeepsNothing) {
  const std::string file = qif(2000);
  {
    // Room for the upload's record and file, not for its transactions.
    auto turn = svc.db().write();
    auto pages = svc.db().prepare("PRAGMA page_count");
    pages.step();
    auto size = svc.db().prepare("PRAGMA page_size");
    size.step();
    // The file's roughly 81,000 bytes make 19 whole pages of 4096, so with that page size the
    // database may grow by 19 + 24 = 43 pages.
    const auto room =
        pages.integer(0) + static_cast<std::int64_t>(file.size()) / size.integer(0) + 24;
    svc.db().exec_fixed(("PRAGMA max_page_count = " + std::to_string(room)).c_str());
  }
  Answer up = upload("big.qif", file);
  {
    auto turn = svc.db().write();
    // Raises the cap again, to 2^30 - 1 pages, before the checks and the list call.
    svc.db().exec_fixed("PRAGMA max_page_count = 1073741823");
  }
  ASSERT_EQ(up.status, 507) << up.raw;
  Answer list = svc.call("GET", b("/imports"), token);
  ASSERT_EQ(list.status, 200) << list.raw;
  // The record and file had room but must go as well; otherwise the refused upload would stay in
  // the list.
  EXPECT_TRUE(list.body["imports"].empty()) << list.raw;
}

TEST_F(InterruptedUploadsTest, AStatementOfTooManyRowsIsRefusedWithAClearMessage) {
  std::string csv = "Date,Description,Amount\n";
  // The <= makes one row more than the limit. The rows are identical, as it is their number that
  // counts.
  for (std::size_t i = 0; i <= import::kMaxStatementRows; ++i) csv += "2025-03-01,S,-1.00\n";
  Answer up = upload("huge.csv", csv);
  ASSERT_EQ(up.status, 200) << up.raw;
  // The headings are new, yet the import fails instead of waiting in "mapping": the row limit
  // applies before any columns are asked for.
  EXPECT_EQ(up.body["status"], "failed");
  Answer got = svc.call("GET", b("/imports/" + up.body["id"].get<std::string>()), token);
  EXPECT_EQ(got.body["import"]["message"], import::kTooManyRows);
}

}  // namespace
}  // namespace tarvel
