/*
 * Exercises the change log on a real, migrated SQLite file. The fixture builds a new database for
 * each test, with two budgets so that leaks between them would show, and deletes it afterwards.
 * The tests write through record_change and compare what the finders, lists and counts give back;
 * the last one also looks at the raw stored text.
 */
#include "store/change_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "store/ledger/transactions_store.h"
#include "store/migrations.h"

namespace tarvel {
namespace {

using nlohmann::json;

class ChangeLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own name is part of the file name, so different tests run side by side do not
    // share a database.
    path = (std::filesystem::temp_directory_path() /
            (std::string("tarvel-change-log-") +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite"))
               .string();
    // A run that was cut short may have left files behind, and an old write-ahead log must not
    // meet a new database. Removing a file that is not there is no error.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    db = std::make_unique<Db>(path);
    migrate(*db);
    for (const char* id : {"b1", "b2"}) {
      db->prepare(
            "INSERT INTO budgets (id, name, personal, created_at) VALUES (?, 'B', 1, '2025-01-01')")
          .bind(1, id)
          .run();
    }
  }
  void TearDown() override {
    // The connection is closed first, so that SQLite is finished with the file and its side files
    // before they are removed.
    db.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  }
  std::string add(const std::string& budget, const std::string& kind, const std::string& status,
                  const std::string& at, const std::string& target_id) {
    // The id and confidence are left unset, so the log makes the id and stores a NULL confidence.
    ChangeRecord c;
    c.budget_id = budget;
    c.kind = kind;
    c.status = status;
    c.actor = kind == "match" ? "plan" : "ai";
    c.at = at;
    c.target = "transaction";
    c.target_id = target_id;
    c.data = {{"summary", kind + " " + target_id}};
    return record_change(*db, c);
  }
  // Reduces a list to its target ids, so that one comparison checks both which changes came back
  // and their order.
  static std::vector<std::string> targets(const std::vector<ChangeRecord>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.target_id);
    return out;
  }
  std::string path;
  std::unique_ptr<Db> db;
};

TEST_F(ChangeLogTest, AStoredChangeReadsBackWholeWithWhatUndoNeeds) {
  // Neither id nor time is given, so both have to come from record_change.
  ChangeRecord c;
  c.budget_id = "b1";
  c.kind = "match";
  c.status = "applied";
  c.actor = "plan";
  c.confidence = 0.93;
  c.target = "transaction";
  c.target_id = "t1";
  c.data = {{"summary", "Paid Rent due 1 Mar"},
            {"before", {{"category_id", nullptr}, {"planned_id", nullptr}}},
            {"after", {{"planned_id", "p1"}, {"planned_date", "2025-03-01"}}}};
  std::string id = record_change(*db, c);
  auto found = find_change(*db, "b1", id);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->kind, "match");
  EXPECT_EQ(found->actor, "plan");
  ASSERT_TRUE(found->confidence);
  EXPECT_DOUBLE_EQ(*found->confidence, 0.93);
  EXPECT_FALSE(found->at.empty());
  // The kind is match, so before and after are stored as the objects they are, nulls included.
  EXPECT_EQ(found->data, c.data);
  json wire = change_json(*found);
  EXPECT_EQ(wire["data"]["after"]["planned_date"], "2025-03-01");
  EXPECT_EQ(wire["target_id"], "t1");
  // Another budget cannot see or move it.
  EXPECT_FALSE(find_change(*db, "b2", id));
  EXPECT_FALSE(set_change_status(*db, "b2", id, "undone"));
  // Read again, because the false answer alone would not prove that the row kept its status.
  EXPECT_EQ(find_change(*db, "b1", id)->status, "applied");
  EXPECT_TRUE(set_change_status(*db, "b1", id, "undone"));
  EXPECT_EQ(find_change(*db, "b1", id)->status, "undone");
}

TEST_F(ChangeLogTest, ListsFilterWithinOneBudgetInTimeOrder) {
  // Target t1 has both the oldest and the newest change of b1, and t4 belongs to b2, so a wrong
  // order or a missing budget check changes the expected lists.
  add("b1", "match", "applied", "2025-03-01T10:00:00Z", "t1");
  add("b1", "categorise", "proposed", "2025-03-02T10:00:00Z", "t2");
  add("b1", "match", "proposed", "2025-03-03T10:00:00Z", "t3");
  add("b2", "match", "proposed", "2025-03-04T10:00:00Z", "t4");
  add("b1", "categorise", "applied", "2025-03-05T10:00:00Z", "t1");

  // Default filters give the newest first without a limit: 5 March t1, 3 March t3, 2 March t2, 1
  // March t1.
  EXPECT_EQ(targets(list_changes(*db, "b1", {})),
            (std::vector<std::string>{"t1", "t3", "t2", "t1"}));
  ChangeFilters proposed;
  // This status takes the branch of list_changes that writes the value into the SQL instead of
  // binding it.
  proposed.status = "proposed";
  EXPECT_EQ(targets(list_changes(*db, "b1", proposed)), (std::vector<std::string>{"t3", "t2"}));
  ChangeFilters matches;
  matches.kind = "match";
  matches.newest_first = false;
  EXPECT_EQ(targets(list_changes(*db, "b1", matches)), (std::vector<std::string>{"t1", "t3"}));
  ChangeFilters two;
  two.limit = 2;
  EXPECT_EQ(list_changes(*db, "b1", two).size(), 2u);
  auto about_t1 = changes_for_target(*db, "b1", "transaction", "t1");
  ASSERT_EQ(about_t1.size(), 2u);
  // Oldest first here, against the default: the match of 1 March comes before the categorise of 5
  // March.
  EXPECT_EQ(about_t1[0].kind, "match");
  EXPECT_EQ(about_t1[1].kind, "categorise");
  EXPECT_EQ(count_changes(*db, "b1", "proposed"), 2);
  EXPECT_EQ(count_changes(*db, "b2", "proposed"), 1);
}

TEST_F(ChangeLogTest, ACategoriseChangeIsKeptWithoutNamingItsFieldsAndReadsBackWhole) {
  const json empty = {
      {"category_id", nullptr}, {"cat_source", ""}, {"cat_confidence", nullptr}, {"review", ""}};
  // The long fraction checks that a double survives being written as text and parsed again without
  // losing its last digits.
  const json placed = {{"category_id", "c1"},
                       {"cat_source", "ai"},
                       {"cat_confidence", 0.8460000000000001},
                       {"review", ""}};
  // The category fields as a categorise change records them, and shapes kept as they are.
  const std::vector<std::pair<std::string, json>> cases = {
      {"categorise",
       {{"summary", "Put Greggs in Eating out"}, {"before", empty}, {"after", placed}}},
      {"categorise",
       {{"summary", "Rule"}, {"before", placed}, {"after", empty}, {"rule_id", "r1"}}},
      {"categorise",
       {{"summary", "More fields"},
        {"before", empty},
        {"after", {{"category_id", "c1"}, {"cat_source", "ai"}, {"extra", 1}, {"review", ""}}}}},
      {"budget_move", {{"summary", "Moved"}, {"before", {1, 2, 3, 4}}, {"after", {4, 3, 2, 1}}}},
  };
  // In the third case the after side has four members, but extra stands where cat_confidence
  // should, so the size test passes, the name test fails and it stays an object. In the last,
  // arrays of four would be mistaken for folded rows if the kind were not checked.
  for (const auto& [kind, data] : cases) {
    ChangeRecord c;
    c.budget_id = "b1";
    c.kind = kind;
    c.status = "applied";
    c.actor = "ai";
    c.target = "transaction";
    c.target_id = "t1";
    c.data = data;
    std::string id = record_change(*db, c);
    EXPECT_EQ(find_change(*db, "b1", id)->data, data) << data.dump();
    auto stored = db->prepare("SELECT data FROM ai_changes WHERE id = ?");
    stored.bind(1, id);
    ASSERT_TRUE(stored.step());
    // This holds for the third case as well: its before side is folded, and its after side never
    // had the field.
    if (kind == "categorise") {
      // The four fields' names are not repeated in every change.
      EXPECT_EQ(stored.text(0).find("\"cat_confidence\""), std::string::npos) << stored.text(0);
      // Its detail in the transaction's history reads the same.
      auto history = store::changes_of(*db, "b1", "transaction", "t1");
      ASSERT_FALSE(history.empty());
      EXPECT_EQ(json::parse(history.back().data), data);
    }
    // Emptied between cases, so that the history of t1 read in the next round holds no change from
    // this one.
    db->prepare("DELETE FROM ai_changes").run();
  }
}

}  // namespace
}  // namespace tarvel
