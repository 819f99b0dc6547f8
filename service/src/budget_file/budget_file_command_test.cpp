// The export and import commands as a person runs them, and the download's access.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "budget_file/budget_file_test_budget.h"
#include "budget_file/record_ids.h"
#include "testing/service_binary.h"

namespace tarvel::testing {
namespace {

// Runs the commands inside the test process, with string streams in place of the standard ones, on
// the database of the service that the base fixture sets up. The one transaction added here gives
// the exported file a transactions record.
class BudgetFileCommand : public BudgetFileTest {
 protected:
  void SetUp() override {
    BudgetFileTest::SetUp();
    add_tx("TESCO STORES", -1250, groceries);
  }
  // `input` stands for standard input. The two texts are copied out only when asked for, so a test
  // that needs just the status can leave them off.
  int run(const std::vector<std::string>& args, const std::string& input = "",
          std::string* out_text = nullptr, std::string* err_text = nullptr) {
    std::istringstream in(input);
    std::ostringstream out, err;
    int status = run_budget_file_command(args, in, out, err);
    if (out_text) *out_text = out.str();
    if (err_text) *err_text = err.str();
    return status;
  }
  std::string write_file(const std::string& name, const std::string& text) {
    std::string path = ::testing::TempDir() + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which closes the file, so its
    // contents are complete before the path is handed to a command.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

// --database is the same option as --db, for export and import alike.
TEST_F(BudgetFileCommand, TheDatabaseOptionNamesTheDatabaseToo) {
  std::string by_db, by_database;
  ASSERT_EQ(run({"export", "--db", svc.db_path(), "--budget", budget}, "", &by_db), 0);
  ASSERT_EQ(run({"export", "--database", svc.db_path(), "--budget", budget}, "", &by_database), 0);
  EXPECT_EQ(by_database, by_db);
  std::string said;
  // Giving both names is wrong use even when they agree on the path.
  EXPECT_EQ(run({"export", "--database", svc.db_path(), "--db", svc.db_path(), "--budget", budget},
                "", nullptr, &said),
            2);
  EXPECT_NE(said.find("not both"), std::string::npos) << said;

  TestService there;
  std::string owner_there = there.add_user("owner@example.com", "Olive Owner");
  std::string made;
  ASSERT_EQ(
      run({"import", "--database", there.db_path(), "--owner", "owner@example.com"}, by_db, &made),
      0);
  // Import ends the id with a newline, which must go before the id is put in a path.
  made.pop_back();
  // Opening the budget as its owner shows that --database led the import to this database and to
  // this person.
  EXPECT_EQ(there.call("GET", "/api/b/" + made, owner_there).status, 200);
}

TEST_F(BudgetFileCommand, ExitStatusesSayWhatHappened) {
  std::string file;
  ASSERT_EQ(run({"export", "--db", svc.db_path(), "--budget", budget}, "", &file), 0);
  // The header is the first line, so the text up to the first newline is a JSON value by itself.
  EXPECT_EQ(json::parse(file.substr(0, file.find('\n')))["format"], "tarvel-budget-file");

  TestService there;
  there.add_user("owner@example.com", "Olive Owner");
  const std::string db = there.db_path();
  // The search runs from the back to find the closing record. What is left is made of whole lines,
  // so only the missing count can be the reason for refusing it.
  std::string cut = file.substr(0, file.rfind("{\"end\""));
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
  };
  // The rows share one database and run in order. Two of them show that --file wins over standard
  // input: a cut file is refused though `input` is whole, and a whole file is read though `input`
  // is empty. The last two succeed and add a budget each, which with the one the owner has besides
  // makes the 3 counted after the loop.
  for (const Case& c : std::vector<Case>{
           {{"export", "--db", db, "--budget", "b_00000000000000aa"}, "", 2},
           {{"export", "--db", db}, "", 2},
           {{"export", "--db", db, "--budget", budget, "--colour", "red"}, "", 2},
           {{"export", "now", "--db", db}, "", 2},
           {{"import", "--db", db, "--owner", "nobody@example.com"}, file, 2},
           {{"import", "--db", db, "--file", "/nonexistent/budget.jsonl"}, "", 2},
           {{"import", "--db", db, "--owner", "owner@example.com"}, cut, kBudgetFileRefused},
           {{"import", "--db", db, "--owner", "owner@example.com", "--file",
             write_file("cut.jsonl", cut)},
            file,
            kBudgetFileRefused},
           {{"import", "--db", db, "--owner", "owner@example.com", "--file",
             write_file("whole.jsonl", file)},
            "",
            0},
           {{"import", "--db", db, "--owner", "owner@example.com"}, file, 0},
       }) {
    std::string out, err;
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(run(c.args, c.input, &out, &err), c.status) << shown << err;
    if (c.status == 0) {
      // The last character is the newline after the id, which is not part of it.
      EXPECT_TRUE(RecordIds::is_record_id(out.substr(0, out.size() - 1))) << out;
    } else {
      // A failed command leaves `out` empty, so a script never takes a message for an id.
      EXPECT_TRUE(out.empty()) << shown << out;
      EXPECT_FALSE(err.empty()) << shown;
    }
  }
  // Each import made a budget of its own; none replaced another.
  EXPECT_EQ(
      there.call("GET", "/api/me", there.token_for("owner@example.com")).body["budgets"].size(),
      3u);
}

// Nobody is added to the second service, so the import itself has to find or create the person who
// will own the budget.
TEST_F(BudgetFileCommand, WithoutAnOwnerTheBudgetIsTheLocalPersons) {
  std::string file = download();
  TestService there;
  std::string made;
  ASSERT_EQ(run({"import", "--db", there.db_path()}, file, &made), 0);
  made.pop_back();
  // The local person signs in with local sign-in and finds it among their budgets.
  Answer signed_in = there.call("POST", "/api/auth/app", "", json{{"as", "dev"}});
  ASSERT_EQ(signed_in.status, 200) << signed_in.raw;
  std::string local = signed_in.body["token"];
  // The import and the sign-in reach the local person by separate ways. Success here shows that
  // both arrive at the same one.
  Answer opened = there.call("GET", "/api/b/" + made, local);
  ASSERT_EQ(opened.status, 200) << opened.raw;
  EXPECT_EQ(opened.body["name"], "Home");
}

TEST_F(BudgetFileCommand, APersonalBudgetArrivesBesideTheOwnersOwnAsAHousehold) {
  std::string personal = svc.personal_budget(owner);
  std::string file;
  ASSERT_EQ(run({"export", "--db", svc.db_path(), "--budget", personal}, "", &file), 0);
  TestService there;
  std::string token = there.add_user("owner@example.com", "Olive Owner");
  // Asked for before the import, so that the last check can tell whether the owner's own personal
  // budget is still the same one afterwards.
  std::string own = there.personal_budget(token);
  std::string made;
  ASSERT_EQ(run({"import", "--db", there.db_path(), "--owner", "owner@example.com"}, file, &made),
            0);
  made.pop_back();
  Answer moved = there.call("GET", "/api/b/" + made, token);
  ASSERT_EQ(moved.status, 200) << moved.raw;
  // The mark of a personal budget is not carried over, since the owner has one here already.
  EXPECT_EQ(moved.body["personal"], false) << moved.raw;
  EXPECT_EQ(there.personal_budget(token), own);
}

// Starts the built program, so that its handling of arguments, streams and exit status is covered
// as well as the function the other tests call.
TEST_F(BudgetFileCommand, TheProgramExportsAndRefusesAsItsStatusSays) {
  ProgramExit exported =
      run_program(TARVEL_SERVICE_BINARY, {"export", "--db", svc.db_path(), "--budget", budget});
  EXPECT_EQ(exported.status, 0) << exported.output;
  // With a start position of 0, rfind can match only at the very beginning, so this checks that
  // nothing is printed ahead of the header.
  EXPECT_EQ(exported.output.rfind("{\"format\":\"tarvel-budget-file\",\"version\":1,", 0), 0u)
      << exported.output.substr(0, 200);
  EXPECT_NE(exported.output.find("\"table\":\"transactions\""), std::string::npos);

  ProgramExit unknown = run_program(
      TARVEL_SERVICE_BINARY, {"export", "--db", svc.db_path(), "--budget", "b_0000000000000000"});
  EXPECT_EQ(unknown.status, 2) << unknown.output;
  EXPECT_NE(unknown.output.find("there is no budget b_0000000000000000"), std::string::npos);

  // Half the output has lost its closing record wherever the cut falls, inside a line or between
  // two.
  std::string cut =
      write_file("program-cut.jsonl", exported.output.substr(0, exported.output.size() / 2));
  // The address has to be one this database knows: an unknown owner would end the command with
  // status 2 before the file was read.
  ProgramExit refused =
      run_program(TARVEL_SERVICE_BINARY,
                  {"import", "--db", svc.db_path(), "--owner", "owner@example.com", "--file", cut});
  EXPECT_EQ(refused.status, kBudgetFileRefused) << refused.output;
  EXPECT_NE(refused.output.find("nothing was imported"), std::string::npos) << refused.output;
}

// Being a member is not enough: a plain member gets the same 403 as an outsider, an admin gets the
// file, and a call without a token gets 401.
TEST_F(BudgetFileCommand, OnlyThoseWhoManageTheBudgetDownloadIt) {
  std::string member = svc.add_user("member@example.com", "Mo Member");
  svc.add_member(budget, "member@example.com", "member");
  std::string admin = svc.add_user("admin@example.com", "Ada Admin");
  svc.add_member(budget, "admin@example.com", "admin");
  std::string outsider = svc.add_user("outsider@example.com", "Oz Outsider");
  EXPECT_EQ(svc.call("GET", b("/budget-file"), member).status, 403);
  EXPECT_EQ(svc.call("GET", b("/budget-file"), outsider).status, 403);
  EXPECT_EQ(svc.call("GET", b("/budget-file"), "").status, 401);
  Answer got = svc.call("GET", b("/budget-file"), admin);
  ASSERT_EQ(got.status, 200);
  // Copied into a map so that each header can be looked up by its name.
  std::map<std::string, std::string> headers(got.headers.begin(), got.headers.end());
  EXPECT_EQ(headers["Content-Type"], "application/x-ndjson");
  EXPECT_EQ(headers["Content-Disposition"], "attachment; filename=\"tarvel-budget.jsonl\"");
  // The file names the members by their addresses.
  EXPECT_NE(got.raw.find("\"email\":\"member@example.com\""), std::string::npos);
}

}  // namespace
}  // namespace tarvel::testing
