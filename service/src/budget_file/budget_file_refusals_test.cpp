// A budget file that cannot be read whole is refused, and nothing of it is kept: a newer
// format, a file cut short or damaged, one too large.
#include <gtest/gtest.h>

#include <fstream>

#include "budget_file/budget_file_test_budget.h"
#include "budget_file/read_budget_file.h"

namespace tarvel::testing {
namespace {

// How many rows each of a budget's tables holds, across the whole database.
std::map<std::string, std::int64_t> row_counts(TestService& s) {
  std::map<std::string, std::int64_t> out;
  // All the counts are taken in one read turn, so they describe the database at a single moment.
  auto turn = s.db().read();
  for (const char* table :
       {"budgets", "members", "accounts", "category_groups", "categories", "statement_imports",
        "statement_files", "planned_items", "transactions", "month_amounts", "rules", "ai_changes",
        "import_reliance", "import_layouts"}) {
    // SQL cannot bind a table name as a parameter, so it is joined into the text; the names come
    // only from the list above.
    auto stmt = turn.db().prepare(std::string("SELECT COUNT(*) FROM ") + table);
    stmt.step();
    out[table] = stmt.integer(0);
  }
  return out;
}

// The newlines are dropped here and put back by `joined`, so a text that ends in a newline comes
// through both unchanged, and a test can alter one line and leave the rest as it was.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Takes a file from one service, `svc`, and tries damaged copies of it on a second, `there`. The
// fixture is built anew for each test, so no test sees what another imported.
class BudgetFileRefusals : public BudgetFileTest {
 protected:
  // A transaction, a rule and an uploaded statement put records of several tables into the file
  // before it is downloaded.
  void SetUp() override {
    BudgetFileTest::SetUp();
    add_tx("TESCO STORES", -1250, groceries);
    std::string rule = post(b("/rules"), json{{"text", "TESCO"},
                                              {"op", "contains"},
                                              {"direction", "any"},
                                              {"category_id", groceries},
                                              {"account_id", nullptr}})
                           .body["id"];
    ASSERT_FALSE(rule.empty());
    std::string csv = "Date,Description,Amount\n" + rel(-5) + ",TESCO STORES 2231,-23.10\n";
    ASSERT_EQ(svc.send_raw("POST", b("/imports?account=" + account + "&name=s.csv"), owner, csv,
                           "application/octet-stream")
                  .status,
              200);
    // The download waits for this, so that the file is not taken while that work is still going
    // on.
    wait_for_ai();
    file = download();
    lines = lines_of(file);
    // The cases below need room to cut, replace and insert lines away from both the header and the
    // closing count.
    ASSERT_GT(lines.size(), 8u);
    there_owner = there.add_user("owner@example.com", "Olive Owner");
  }

  // Imports `text` there: refused with exit status 3, the message naming `why`, and nothing
  // kept.
  void expect_refused(const std::string& text, const std::string& why, const std::string& what) {
    // Counted again for each call, so the check holds whatever the database already contains, and
    // a row left behind in any of the counted tables shows up.
    auto before = row_counts(there);
    std::string made, said;
    EXPECT_EQ(import_file(there, text, "owner@example.com", &made, &said), kBudgetFileRefused)
        << what << ": " << said;
    EXPECT_NE(said.find(why), std::string::npos) << what << ": " << said;
    EXPECT_NE(said.find("nothing was imported"), std::string::npos) << what << ": " << said;
    EXPECT_TRUE(made.empty()) << what;
    EXPECT_EQ(row_counts(there), before) << what;
  }

  TestService there{with_ai()};
  std::string file, there_owner;
  std::vector<std::string> lines;
};

TEST_F(BudgetFileRefusals, AFileOfANewerFormatIsRefusedWithAClearMessage) {
  // The header is checked to be at version 1 first, which makes the 2 set below really newer than
  // what the service reads.
  json header = json::parse(lines[0]);
  ASSERT_EQ(header["format"], "tarvel-budget-file");
  ASSERT_EQ(header["version"], 1);
  header["version"] = 2;
  std::vector<std::string> newer = lines;
  newer[0] = header.dump();
  expect_refused(joined(newer), "written by a newer version of Tarvel Budget (format version 2)",
                 "newer");
  // The same file at its own version reads.
  EXPECT_EQ(import_file(there, file, "owner@example.com"), 0);
}

TEST_F(BudgetFileRefusals, AFileCutShortOrDamagedImportsNothing) {
  // The transactions line that names the account, and a record line from the middle.
  std::size_t tx_line = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("\"table\":\"transactions\"") != std::string::npos) tx_line = i;
  }
  ASSERT_GT(tx_line, 0u);
  const std::size_t middle = lines.size() / 2;

  // `why` is a part of the expected message: it shows that the file was refused for the damage
  // made here and not for something else.
  struct Case {
    std::string what, text, why;
  };
  std::vector<Case> cases;
  {
    std::vector<std::string> l = lines;
    l.pop_back();
    cases.push_back({"without its closing count", joined(l), "cut short"});
  }
  {
    // Finds the byte where the middle line starts, counting one newline for each line before it,
    // and goes on by half that line. With lines of 10 and 20 characters before a middle one of 30,
    // the cut is at 11 + 21 + 15 = 47.
    std::size_t at = 0;
    for (std::size_t i = 0; i < middle; ++i) at += lines[i].size() + 1;
    at += lines[middle].size() / 2;
    cases.push_back({"cut inside a line", file.substr(0, at), "damaged at line"});
  }
  cases.push_back({"cut after the header", lines[0] + "\n", "holds no budget"});
  cases.push_back({"empty", "", "empty"});
  cases.push_back({"a statement, not a budget file", "Date,Description,Amount\n", "not a Tarvel"});
  {
    std::vector<std::string> l = lines;
    // The message counts lines from 1 and the vector from 0, hence the `middle + 1` expected
    // below.
    l[middle] = "{\"table\": ";
    cases.push_back({"a line that is not JSON", joined(l),
                     "damaged at line " + std::to_string(middle + 1) + ": it is not"});
  }
  {
    std::vector<std::string> l = lines;
    // Still a well-formed closing record, so only comparing its number with the records read can
    // find the fault.
    l.back() = R"({"end":{"records":1}})";
    cases.push_back({"a wrong closing count", joined(l), "closing count"});
  }
  {
    std::vector<std::string> l = lines;
    // The added line is a good record copied from the file, so its place after the end is all that
    // is wrong with it.
    l.push_back(lines[middle]);
    cases.push_back({"more after the end", joined(l), "after the closing count"});
  }
  {
    std::vector<std::string> l = lines;
    json record = json::parse(l[tx_line]);
    record["row"]["account_id"] = "a_00000000000000aa";  // no account of the file's
    l[tx_line] = record.dump();
    cases.push_back({"a transaction in an account it does not hold", joined(l), "does not fit"});
  }
  {
    std::vector<std::string> l = lines;
    json record = json::parse(l[tx_line]);
    // The line stays valid JSON with the right columns, so the fault is found only when the
    // value's type is checked.
    record["row"]["amount"] = "twelve";
    l[tx_line] = record.dump();
    cases.push_back({"an amount that is not a number", joined(l), "wrong kind"});
  }
  {
    std::vector<std::string> l = lines;
    // Goes in behind the header and the first record, so the reader is already among the records
    // when it meets the table.
    l.insert(l.begin() + 2, R"({"table":"sessions","row":{"token_hash":"x"}})");
    cases.push_back({"a table that is not the budget's", joined(l), "no table sessions"});
  }
  {
    std::vector<std::string> l = lines;
    json record = json::parse(l[tx_line]);
    // The import decides which budget the rows go to, so a row that names one is refused, not
    // overruled.
    record["row"]["budget_id"] = "b_00000000000000bb";
    l[tx_line] = record.dump();
    cases.push_back({"a column it may not set", joined(l), "no column budget_id"});
  }
  // All the cases run against the same database, which works because each refusal must leave it as
  // it was.
  for (const auto& c : cases) expect_refused(c.text, c.why, c.what);
}

TEST_F(BudgetFileRefusals, AFileLargerThanTheLimitIsRefused) {
  auto before = row_counts(there);
  std::istringstream in(file);
  // read_budget_file is called directly because the command gives no way to set the limits, so the
  // test takes the lock that import_budget would hold.
  auto lock = there.db().lock();
  BudgetFileLimits small;
  // One byte less than the file needs, so the limit is tested right at its edge.
  small.max_bytes = file.size() - 1;
  EXPECT_THROW(read_budget_file(there.db(), in, there_owner, small), BudgetFileError);
  // A second stream, since the first has already been read from.
  std::istringstream again(file);
  BudgetFileLimits short_lines;
  short_lines.max_line = 64;
  EXPECT_THROW(read_budget_file(there.db(), again, there_owner, short_lines), BudgetFileError);
  // Given up before row_counts asks for a read turn of its own.
  lock.unlock();
  EXPECT_EQ(row_counts(there), before);
}

}  // namespace
}  // namespace tarvel::testing
