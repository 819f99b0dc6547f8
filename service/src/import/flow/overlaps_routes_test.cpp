// Statements that overlap, over the service's calls: duplicates found whatever the order of a
// file's rows, and undoing one import never taking what another relies on.
#include <gtest/gtest.h>

#include "import/import_routes_fixture.h"

namespace tarvel {
namespace {

const std::string kHead = "Date,Description,Amount\n";

TEST_F(ImportRoutesTest, AFileOutOfDateOrderAddsNothingTheSecondTime) {
  // The last row is not the latest, nor the first the earliest.
  const std::string file = kHead +
                           "05/11/2026,Bakery,-2.40\n01/11/2026,Salary,1500.00\n"
                           "20/11/2026,Garage,-45.00\n10/11/2026,Chemist,-6.10\n";
  json first = upload_csv("a.csv", file);
  EXPECT_EQ(first["stats"]["added"], 4);
  EXPECT_EQ(first["stats"]["from"], "2026-11-01");
  EXPECT_EQ(first["stats"]["to"], "2026-11-20");
  json second = upload_csv("a.csv", file);
  EXPECT_EQ(second["stats"]["added"], 0);
  EXPECT_EQ(second["stats"]["duplicates"], 4);
  EXPECT_EQ(count(), 4);
}

TEST_F(ImportRoutesTest, UndoingAnOlderImportKeepsWhatALaterOneFoundAlreadyThere) {
  json older = upload_csv("sep-oct.csv", kHead +
                                             "15/09/2026,Rent,-950.00\n15/10/2026,Rent,-950.00\n"
                                             "22/10/2026,Bakery,-2.40\n30/10/2026,Garage,-45.00\n");
  ASSERT_EQ(older["stats"]["added"], 4);
  json later = upload_csv("oct-nov.csv", kHead +
                                             "22/10/2026,Bakery,-2.40\n30/10/2026,Garage,-45.00\n"
                                             "03/11/2026,Chemist,-6.10\n15/11/2026,Rent,-950.00\n");
  ASSERT_EQ(later["stats"]["added"], 2);
  ASSERT_EQ(later["stats"]["duplicates"], 2);
  const std::int64_t before = account_row(account)["balance"];

  Answer undone = post(older["id"], "undo");
  ASSERT_EQ(undone.status, 200) << undone.raw;
  EXPECT_EQ(undone.body["removed"], 2);
  // The later statement's every row is still in the budget, now as part of it.
  json rows = svc.call("GET", b("/transactions?import=" + std::string(later["id"])), token)
                  .body["transactions"];
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_EQ(count(), 4);
  EXPECT_EQ(account_row(account)["balance"], before + 95000 + 95000);
  EXPECT_NE(std::string(get(older["id"])["message"]).find("2 stay"), std::string::npos);

  // Undoing the later one too leaves nothing of either.
  EXPECT_EQ(post(later["id"], "undo").body["removed"], 4);
  EXPECT_EQ(count(), 0);
}

}  // namespace
}  // namespace tarvel
