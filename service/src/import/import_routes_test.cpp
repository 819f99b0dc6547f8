// The import calls against a real service: reading each kind of file, remembered layouts,
// duplicates across statements, the statement checks, undo, and files that can't be read.
#include "import/import_routes.h"

#include <gtest/gtest.h>

#include "import/formats/test_files.h"
#include "import/import_routes_fixture.h"
#include "store/change_log.h"
#include "store/ledger/imports_store.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using import::testing::fixture;
using import::testing::statement_pdf;
using testing::Answer;
using testing::TestService;

// Runs imports through the service's HTTP calls and checks both the replies and what the ledger
// then holds. A CSV with unknown headings stops at "mapping" until its columns are posted; OFX,
// QFX and QIF files are read at once; a PDF is polled while it is "reading". Reading ends in
// "done", in "check" when the rows and balances disagree, or in "failed". From "check", accept
// adds the rows, and undo later takes them out with the proposals they caused. Amounts are in
// pence, and count() sees the fixture's own account, opened with 100000.
TEST_F(ImportRoutesTest, ANewCsvLayoutWaitsForItsColumnsThenIsRemembered) {
  Answer up = upload("march.csv", fixture("signed_balance.csv"));
  ASSERT_EQ(up.status, 200) << up.raw;
  EXPECT_EQ(up.body["status"], "mapping");
  EXPECT_EQ(up.body["stats"]["added"], 0);
  json waiting = get(up.body["id"]);
  EXPECT_EQ(waiting["header"], json({"Date", "Description", "Amount", "Balance"}));
  // The heading line is not part of the sample, so sample[0] is the first transaction and its [1]
  // is the Description column.
  EXPECT_EQ(waiting["sample"].size(), 4u);
  EXPECT_EQ(waiting["sample"][0][1], "CARD PAYMENT TO TESCO STORES");
  const json& m = waiting["mapping"];
  // Columns are numbered from 0 in the order of the header: Date is 0, Amount 2 and Balance 3.
  EXPECT_EQ(m["suggested"]["date"], 0);
  EXPECT_EQ(m["suggested"]["amount"], 2);
  EXPECT_EQ(m["suggested"]["balance"], 3);
  EXPECT_EQ(m["suggested"]["date_format"], "DMY");
  // Headings as plain as these must be recognised without the AI, and with high confidence.
  EXPECT_NE(m["by"], "ai");
  EXPECT_GE(m["confidence"].get<double>(), 0.9);
  EXPECT_EQ(count(), 0);

  // Posting the suggestion back unchanged is what a user does who agrees with it; the rows are
  // added within this call.
  Answer mapped = post(up.body["id"], "mapping", {{"mapping", m["suggested"]}});
  ASSERT_EQ(mapped.status, 200) << mapped.raw;
  EXPECT_EQ(mapped.body["status"], "done");
  EXPECT_EQ(mapped.body["stats"]["added"], 4);
  json done = get(up.body["id"]);
  EXPECT_EQ(done["stats"]["rows"], 4);
  EXPECT_EQ(done["stats"]["from"], "2025-03-01");
  EXPECT_EQ(done["stats"]["to"], "2025-03-13");
  EXPECT_EQ(done["stats"]["check"]["ok"], true);
  // The four rows add up to 139820, which is the step from 100000 to 239820.
  EXPECT_EQ(done["statement"], json({{"opening", 100000}, {"closing", 239820}}));
  // The account opened with £1,000 and the statement agrees.
  EXPECT_EQ(done["stats"]["account"], json({{"ok", true},
                                            {"statement", 239820},
                                            {"date", "2025-03-13"},
                                            {"ours", 239820},
                                            {"difference", 0}}));
  EXPECT_EQ(count(), 4);
  // Transactions keep the id of the import that brought them, so the list can be narrowed to one
  // import.
  auto txs = svc.call("GET", b("/transactions?import=" + std::string(up.body["id"])), token)
                 .body["transactions"];
  ASSERT_EQ(txs.size(), 4u);
  for (const auto& t : txs) EXPECT_TRUE(t["category_id"].is_null());

  // The same statement again: read at once with the remembered columns, and nothing added.
  Answer again = upload("march again.csv", fixture("signed_balance.csv"));
  EXPECT_EQ(again.body["status"], "done");
  EXPECT_EQ(again.body["stats"]["added"], 0);
  EXPECT_EQ(again.body["stats"]["duplicates"], 4);
  EXPECT_EQ(count(), 4);
  // Newest first.
  auto list = svc.call("GET", b("/imports"), token).body["imports"];
  // The second upload added nothing but still has its own record, so both are listed.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["filename"], "march again.csv");
  EXPECT_EQ(list[1]["kind"], "csv");
}

// Equal rows are matched by how many there are, not just by whether one exists. The first file's
// two coffees are both added. The second file's two coffees and its bus fare pair off with the
// three stored rows, which leaves Lunch as the one new row: 3 + 1 = 4.
TEST_F(ImportRoutesTest, OverlappingStatementsAddEachTransactionOnceAndTwinsStayTwo) {
  const std::string head = "Date,Description,Amount\n";
  // These headings are new to the service, so upload_csv posts the suggested columns for this
  // file; the second file has the same layout.
  json first = upload_csv(
      "a.csv", head + "01/03/2025,Coffee,-3.50\n01/03/2025,Coffee,-3.50\n02/03/2025,Bus,-2.00\n");
  EXPECT_EQ(first["stats"]["added"], 3);
  json second = upload_csv("b.csv", head +
                                        "01/03/2025,Coffee,-3.50\n01/03/2025,Coffee,-3.50\n02/03/"
                                        "2025,Bus,-2.00\n03/03/2025,Lunch,-7.00\n");
  EXPECT_EQ(second["stats"]["added"], 1);
  EXPECT_EQ(second["stats"]["duplicates"], 3);
  EXPECT_EQ(count(), 4);
}

TEST_F(ImportRoutesTest, AnOfxAndAQfxOfTheSamePeriodMatchByTheBanksIds) {
  Answer ofx = upload("march.ofx", fixture("statement_sgml.ofx"));
  EXPECT_EQ(ofx.body["status"], "done") << ofx.raw;
  EXPECT_EQ(ofx.body["stats"]["added"], 3);
  // The second file has another extension but covers the same three transactions, so all three
  // must be found again and none added.
  Answer qfx = upload("march.qfx", fixture("statement.qfx"));
  EXPECT_EQ(qfx.body["status"], "done") << qfx.raw;
  EXPECT_EQ(qfx.body["stats"]["added"], 0);
  EXPECT_EQ(qfx.body["stats"]["duplicates"], 3);
  // A .qfx file is recorded under the kind "ofx"; there is no separate kind for it.
  EXPECT_EQ(get(qfx.body["id"])["kind"], "ofx");
  EXPECT_EQ(count(), 3);
  Answer qif = upload("april.qif", fixture("bank_dmy.qif"));
  EXPECT_EQ(qif.body["status"], "done") << qif.raw;
  EXPECT_EQ(get(qif.body["id"])["kind"], "qif");
}

// Walks one import through check, accept and undo, trying at the later stages the calls that no
// longer fit, which must answer 409 and change nothing.
TEST_F(ImportRoutesTest, RowsThatDisagreeWithTheBalancesWaitForALookAndCanBeUndone) {
  Answer up = upload("bad.csv", fixture("bad_balance.csv"));
  Answer mapped =
      post(up.body["id"], "mapping", {{"mapping", get(up.body["id"])["mapping"]["suggested"]}});
  ASSERT_EQ(mapped.status, 200) << mapped.raw;
  EXPECT_EQ(mapped.body["status"], "check");
  EXPECT_EQ(mapped.body["stats"]["added"], 0);
  json check = get(up.body["id"]);
  EXPECT_EQ(check["stats"]["check"]["ok"], false);
  // The pound sign is written as its two UTF-8 bytes, and the literal is split right after it
  // because a hex escape takes in every hex digit that follows: joined up, the 5 of "5.00" would
  // become part of \xA3.
  EXPECT_EQ(check["stats"]["check"]["message"],
            "From row 3 (3 Mar, C) on, the statement's running balance is \xC2\xA3"
            "5.00 more than its rows add up to.");
  EXPECT_NE(std::string(check["message"]).find("row 3"), std::string::npos);
  ASSERT_EQ(check["rows"].size(), 3u);
  // Row 3 in the message is this third transaction, counted without the header. Its stated balance
  // of 7500 is 500 more than the rows give, so they come to 7000 here, from 8000 before the -1000.
  EXPECT_EQ(check["rows"][2], json({{"date", "2025-03-03"},
                                    {"payee", ""},
                                    {"description", "C"},
                                    {"amount", -1000},
                                    {"balance", 7500}}));
  // While an import waits in "check" its rows can be looked at but are not in the ledger.
  EXPECT_EQ(count(), 0);

  // Accepting adds all three rows, including the one that disagrees with its balance.
  Answer accepted = post(up.body["id"], "accept");
  ASSERT_EQ(accepted.status, 200) << accepted.raw;
  EXPECT_EQ(accepted.body["stats"]["added"], 3);
  EXPECT_EQ(count(), 3);
  // A second accept must not add the rows twice, and discard is no way to drop rows already in the
  // budget; that takes undo.
  EXPECT_EQ(post(up.body["id"], "accept").status, 409);
  EXPECT_EQ(post(up.body["id"], "discard").status, 409);
  EXPECT_EQ(count(), 3);

  Answer undone = post(up.body["id"], "undo");
  ASSERT_EQ(undone.status, 200) << undone.raw;
  EXPECT_EQ(undone.body["removed"], 3);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(get(up.body["id"])["status"], "undone");
  // An undone import stays undone: it can be neither undone again nor accepted back.
  EXPECT_EQ(post(up.body["id"], "undo").status, 409);
  EXPECT_EQ(post(up.body["id"], "accept").status, 409);
}

TEST_F(ImportRoutesTest, NearMissesAreAddedAndProposedAsDuplicatesWhichUndoRemoves) {
  // The hand-entered payment has the same amount as the file's Amazon row but is dated two days
  // earlier and worded differently, so it is close without being a sure match.
  Answer manual = svc.call(
      "POST", b("/transactions"), token,
      json{
          {"account_id", account}, {"date", "2025-03-10"}, {"amount", -4599}, {"payee", "Amazon"}});
  ASSERT_EQ(manual.status, 200);
  json done = upload_csv(
      "near.csv",
      "Date,Description,Amount\n12/03/2025,AMAZON MARKETPLACE,-45.99\n20/03/2025,Bakery,-2.00\n");
  EXPECT_EQ(done["stats"]["added"], 2);
  // The possible duplicate is counted among the added rows too: both rows go in, and one of them
  // is also marked.
  EXPECT_EQ(done["stats"]["possible"], 1);
  auto dups = proposed("duplicate");
  ASSERT_EQ(dups.size(), 1u);
  EXPECT_EQ(dups[0].status, "proposed");
  EXPECT_EQ(dups[0].target, "transaction");
  // The proposal is attached to one transaction and names its counterpart in "other", here the
  // payment entered by hand.
  EXPECT_EQ(dups[0].data["other"], manual.body["id"]);
  EXPECT_EQ(
      svc.call("GET", b("/transactions/" + dups[0].target_id), token).body["transaction"]["review"],
      "duplicate");
  // The account opened with £1,000 and no statement balance is known: no balance check.
  EXPECT_FALSE(done["stats"].contains("account"));
  // Undo takes out the two imported rows and the proposal made about them; the hand-entered
  // payment is the one left.
  ASSERT_EQ(post(done["id"], "undo").body["removed"], 2);
  EXPECT_TRUE(proposed("duplicate").empty());
  EXPECT_EQ(count(), 1);
}

TEST_F(ImportRoutesTest, ABalanceThatDiffersIsShownAndSentForAVerify) {
  Answer ofx = upload("march.ofx", fixture("statement_sgml.ofx"));
  json done = get(ofx.body["id"]);
  // Opening £1,000 + £1,483.20 of rows = £2,483.20, the ledger balance: it matches.
  EXPECT_EQ(done["stats"]["account"]["ok"], true);
  EXPECT_TRUE(proposed("verify").empty());
  std::string other = add_account("Savings", 0, "2025-01-01");
  // The same file goes into a second account. Its rows are not held back as duplicates of the
  // first account's: "ours" below climbs from an opening of 0 to 148320.
  Answer second = upload("march.ofx", fixture("statement_sgml.ofx"), other);
  json off = get(second.body["id"]);
  // The difference is the statement's balance less ours: 248320 - 148320 = 100000, the opening
  // amount this account lacks.
  EXPECT_EQ(off["stats"]["account"], json({{"ok", false},
                                           {"statement", 248320},
                                           {"date", "2025-03-31"},
                                           {"ours", 148320},
                                           {"difference", 100000}}));
  auto verify = proposed("verify");
  ASSERT_EQ(verify.size(), 1u);
  // A "verify" proposal points at the account, not at a transaction.
  EXPECT_EQ(verify[0].target_id, other);
  post(second.body["id"], "undo");
  EXPECT_TRUE(proposed("verify").empty());
}

// The statement begins on 2025-03-24, before the account's opening date of 2025-06-01. The start
// must move back to take its rows in, yet the balance the user sees must not change.
TEST_F(ImportRoutesTest, AnOlderStatementMovesTheAccountsStartAndKeepsItsBalance) {
  std::string late = add_account("Late", 50000, "2025-06-01");
  // Reads the balance and opening date afresh on each call, as a pair, so that one comparison at
  // the end shows undo restoring both.
  auto balance = [&] {
    Answer list = svc.call("GET", b("/accounts"), token);
    for (const auto& a : list.body["accounts"]) {
      if (a["id"] == late)
        return std::make_pair(a["balance"].get<std::int64_t>(),
                              a["opening_date"].get<std::string>());
    }
    // Reached when the account is missing from the list; the empty date then fails the check for
    // "2025-03-24" below.
    return std::make_pair(std::int64_t{0}, std::string());
  };
  auto before = balance();
  Answer up = upload("old.qif", fixture("bank_dmy.qif"), late);
  json done = get(up.body["id"]);
  EXPECT_EQ(done["stats"]["started_account"], "2025-03-24");
  EXPECT_FALSE(done["stats"].contains("previous_start"));
  auto after = balance();
  EXPECT_EQ(after.first, before.first);
  EXPECT_EQ(after.second, "2025-03-24");
  post(up.body["id"], "undo");
  EXPECT_EQ(balance(), before);
}

TEST_F(ImportRoutesTest, APdfIsReadOffTheRequestAndThenAdded) {
  // The figures agree with each other and with the account's opening £1,000: 1,000.00 - 12.30 =
  // 987.70, and 987.70 + 100.00 = 1,087.70, the closing balance.
  std::string pdf = statement_pdf({{"3 Mar", "CARD PAYMENT TESCO", "12.30", "", "987.70"},
                                   {"4 Mar", "SALARY", "", "100.00", "1,087.70"}},
                                  "1,000.00", "1,087.70");
  Answer up = upload("march.pdf", pdf);
  ASSERT_EQ(up.status, 200) << up.raw;
  EXPECT_EQ(up.body["status"], "reading");
  EXPECT_EQ(up.body["kind"], "pdf");
  json now = get(up.body["id"]);
  // Waits at most about ten seconds (500 × 20 ms). It does not use settled() because it also
  // checks that there is a message to show for as long as the file is being read.
  for (int i = 0; i < 500 && now["status"] == "reading"; ++i) {
    EXPECT_FALSE(std::string(now["message"]).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    now = get(up.body["id"]);
  }
  EXPECT_EQ(now["status"], "done") << now.dump();
  EXPECT_EQ(now["stats"]["added"], 2);
  EXPECT_EQ(now["stats"]["account"]["ok"], true);
  EXPECT_EQ(count(), 2);
}

TEST_F(ImportRoutesTest, FilesThatCantBeReadFailClearlyAndAddNothing) {
  // A layout used before, so that the CSVs below are read at once.
  upload_csv("known.csv", "Date,Description,Amount\n01/01/2025,Opening,0.01\n");
  // The layout file above has put its own row in the account, so the cases compare with this count
  // rather than with zero.
  const std::int64_t before = count();
  std::string binary;
  // 7 and 256 share no factor, so the bytes run through all 256 values, zero included, and do so
  // 16 times.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i * 7 % 256);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message_part;
  };
  const Case cases[] = {
      {"cut.ofx", fixture("truncated.ofx"), "stops part-way through"},
      {"photo.csv", binary, "binary data"},
      {"long.csv", "Date,Description,Amount\n01/03/2025," + std::string(100000, 'x') + ",-1.00\n",
       "4096 characters"},
      {"empty.csv", fixture("header_only.csv"), "no transactions"},
      {"dates.csv", fixture("garbage_dates.csv"), "Row 3: \"45/13/2025\" isn't a date"},
      {"huge.csv", fixture("too_large.csv"), "ten billion pounds"},
      {"shares.qif", fixture("invest.qif"), "only bank and card accounts"},
      {"letter.pdf", "%PDF-1.4 nothing more", "can't be opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer up = upload(c.name, c.bytes);
    // An unreadable file is still a successful upload; the failure is told by the import's status
    // and message.
    ASSERT_EQ(up.status, 200) << up.raw;
    json now = get(up.body["id"]);
    for (int i = 0; i < 500 && now["status"] == "reading"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      now = get(up.body["id"]);
    }
    EXPECT_EQ(now["status"], "failed");
    EXPECT_NE(std::string(now["message"]).find(c.message_part), std::string::npos)
        << now["message"];
    EXPECT_EQ(now["stats"]["added"], 0);
    EXPECT_EQ(post(up.body["id"], "accept").status, 409);
    EXPECT_EQ(count(), before);
  }
  EXPECT_EQ(svc.call("GET", b("/imports"), token).status, 200);
}

TEST_F(ImportRoutesTest, ABadColumnChoiceIsRefusedAndTheImportKeepsWaiting) {
  // The date is in the third column, "When". The mapping below points at "Title" instead, so the
  // first value it tries as a date is "A".
  Answer up = upload("x.csv", "Title,Sum,When\nA,1.00,01/02/2025\n");
  json mapping = {{"date", 0}, {"amount", 1}, {"date_format", "DMY"}, {"invert", false}};
  Answer bad = post(up.body["id"], "mapping", {{"mapping", mapping}});
  EXPECT_EQ(bad.status, 400);
  // Rows are counted here as lines of the file, with the header as row 1, so the first transaction
  // is row 2.
  EXPECT_EQ(bad.body["error"], "Row 2: \"A\" isn't a date in the day/month/year form.");
  // A column given as text is refused, and so, in the next call, is an unknown date format on the
  // right column.
  EXPECT_EQ(post(up.body["id"], "mapping", {{"mapping", {{"date", "first"}}}}).status, 400);
  EXPECT_EQ(
      post(up.body["id"], "mapping", {{"mapping", {{"date", 2}, {"date_format", "DDMM"}}}}).status,
      400);
  EXPECT_EQ(get(up.body["id"])["status"], "mapping");
  ASSERT_EQ(post(up.body["id"], "discard").status, 200);
  EXPECT_EQ(get(up.body["id"])["status"], "discarded");
  // This mapping was refused with 400 while the import waited. Now the answer is 409, so the
  // import's state is looked at before the mapping.
  EXPECT_EQ(post(up.body["id"], "mapping", {{"mapping", mapping}}).status, 409);
  EXPECT_EQ(count(), 0);
}

TEST_F(ImportRoutesTest, UploadsAreRefusedWithoutAnAccountOrAboveTwentyMebibytes) {
  EXPECT_EQ(svc.send_raw("POST", b("/imports?name=a.csv"), token, "x", "text/csv").body["error"],
            "Choose the account the statement is for.");
  // The id is percent-encoded and arrives whole, as an account that doesn't exist.
  EXPECT_EQ(upload("a.csv", "x", "a&b#c").status, 400);
  EXPECT_EQ(upload("a.csv", "").body["error"], "The file is empty.");
  // One byte over the limit: 20971521 against 20971520.
  Answer big = upload("big.csv", std::string(kMaxStatementFile + 1, 'a'));
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.body["error"], "The file is too large: statements up to 20 MiB can be imported.");
  // Up to the limit a statement is taken, though other calls keep their smaller limit.
  Answer large = upload("large.csv", std::string(17u << 20, 'a'));
  EXPECT_EQ(large.status, 200);
  // A file of nothing but the letter "a" is no statement, but being read and failed shows that its
  // 17 MiB got past the size limit.
  EXPECT_EQ(large.body["status"], "failed");
  Answer other = svc.send_raw("POST", b("/transactions"), token, std::string(17u << 20, ' '),
                              "application/json");
  EXPECT_EQ(other.status, 413);
  EXPECT_EQ(other.body["error"], "The request is too large.");
  EXPECT_EQ(svc.call("GET", b("/imports"), token).status, 200);
}

TEST_F(ImportRoutesTest, UploadedFilesGoAfterNinetyDaysAndTheRecordStays) {
  // Neither file is given its columns, so both imports are still waiting when the first one's file
  // is made old.
  Answer old_one = upload("old.csv", fixture("signed_balance.csv"));
  Answer new_one = upload("new.csv", fixture("signed_balance.csv"));
  {
    // The lock is held for this block alone and released before the next call to the service.
    auto lock = svc.db().lock();
    svc.db()
        .prepare(
            "UPDATE statement_files SET uploaded_at = '2000-01-01T00:00:00Z' WHERE import_id = ?")
        .bind(1, std::string(old_one.body["id"]))
        .run();
  }
  // This call matters beyond its count: the aged file is looked for after it and must be gone,
  // while both records are still listed.
  ASSERT_EQ(svc.call("GET", b("/imports"), token).body["imports"].size(), 2u);
  {
    auto lock = svc.db().lock();
    EXPECT_FALSE(load_import_file(svc.db(), old_one.body["id"]));
    EXPECT_TRUE(load_import_file(svc.db(), new_one.body["id"]));
  }
  // Its columns can no longer be read from the file.
  Answer mapped = post(old_one.body["id"], "mapping",
                       {{"mapping", get(old_one.body["id"])["mapping"]["suggested"]}});
  EXPECT_EQ(mapped.status, 409);
  EXPECT_EQ(get(old_one.body["id"])["filename"], "old.csv");
}

TEST_F(ImportRoutesTest, ANameWithAmpersandsAndHashesArrivesWhole) {
  Answer up = upload("Tom & Jerry #1.csv", fixture("signed_balance.csv"));
  // Left as they are, "&" would start a new query parameter and "#" would end the query; encode()
  // sends them as %26 and %23.
  EXPECT_EQ(get(up.body["id"])["filename"], "Tom & Jerry #1.csv");
}

}  // namespace
TEST_F(ImportRoutesTest, PaymentsThePlanExpectsArriveLinkedAndUndoTakesTheMatchAway) {
  // The item must exist before the upload, since rows are linked as they are added. Its "octopus"
  // has to match the statement's "OCTOPUS" whatever the case.
  Answer item = svc.call("POST", b("/planned"), token,
                         json{{"name", "Energy"},
                              {"amount", -8500},
                              {"match", "octopus"},
                              {"schedule", {{"freq", "monthly"}, {"start", "2025-01-03"}}}});
  ASSERT_EQ(item.status, 200) << item.raw;
  Answer up = upload("march.csv", fixture("signed_balance.csv"));
  ASSERT_EQ(up.status, 200) << up.raw;
  Answer mapped =
      post(up.body["id"], "mapping", {{"mapping", get(up.body["id"])["mapping"]["suggested"]}});
  ASSERT_EQ(mapped.body["status"], "done") << mapped.raw;

  json listed =
      svc.call("GET", b("/transactions?import=" + std::string(up.body["id"])), token).body;
  json linked = json::array();
  for (const auto& t : listed["transactions"]) {
    if (!t["planned_id"].is_null()) linked.push_back(t);
  }
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_EQ(linked[0]["description"], "DIRECT DEBIT OCTOPUS ENERGY");
  EXPECT_EQ(linked[0]["planned_id"], item.body["id"]);
  // The link names the planned occurrence it settles: a monthly item starting on 3 January falls
  // due on 3 February and then 3 March.
  EXPECT_EQ(linked[0]["planned_date"], "2025-03-03");
  EXPECT_EQ(proposed("match").size(), 1u);

  ASSERT_EQ(post(up.body["id"], "undo").status, 200);
  // With the imported payment gone, the record of its match must go too.
  EXPECT_EQ(proposed("match").size(), 0u);
}

}  // namespace tarvel
