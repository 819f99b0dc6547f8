// The weekly and month-end notes are written once per period, also when the service was stopped
// across the boundary (at the next start), and never twice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "ai/detect_steps/detect_run.h"
#include "store/budget/forecast_store.h"
#include "store/change_log.h"
#include "store/migrations.h"
#include "store/people/budgets_store.h"

namespace tarvel {
namespace {

Date on(const char* text) { return *parse_date(text); }

class NotesOnce : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarvel-notes-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir = pattern;
    path = dir + "/budget.db";
    Db db(path);
    migrate(db);
    auto lock = db.lock();
    store::insert_budget(db, "b1", "Home", false, "2026-11-02T09:00:00Z");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // One run of the service: open the database, look for due notes at each date, close it.
  int run(std::initializer_list<const char*> days) {
    Db db(path);
    migrate(db);
    int written = 0;
    for (const char* d : days) {
      auto lock = db.lock();
      written += write_due_notes(db, on(d));
    }
    return written;
  }
  std::vector<ChangeRecord> notes() {
    Db db(path);
    auto lock = db.lock();
    ChangeFilters f;
    f.kind = "summary";
    f.newest_first = false;
    return list_changes(db, "b1", f);
  }

  std::string dir, path;
};

TEST_F(NotesOnce, EachPeriodOnceHoweverOftenItIsChecked) {
  // Monday 7 Dec: last week's note and November's month-end note; looking again writes nothing.
  EXPECT_EQ(run({"2026-12-07", "2026-12-07", "2026-12-08"}), 2);
  auto written = notes();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].data["period"], "week");
  EXPECT_EQ(written[0].data["key"], "2026-12-07");
  EXPECT_EQ(written[0].data["by"], "plain");
  EXPECT_EQ(written[0].status, "applied");
  EXPECT_NE(written[0].actor, "ai");
  EXPECT_EQ(written[1].data["period"], "month");
  EXPECT_EQ(written[1].data["key"], "2026-11");
  EXPECT_EQ(written[1].data["summary"], "Month-end note for November 2026");
  EXPECT_FALSE(written[1].data["text"].get<std::string>().empty());
}

TEST_F(NotesOnce, AStopAcrossMondayWritesTheNoteAtTheNextStartAndOnlyThen) {
  EXPECT_EQ(run({"2026-12-07"}), 2);
  // Stopped from Sunday 13 Dec to Wednesday 16 Dec: this week's note comes at the start.
  EXPECT_EQ(run({"2026-12-13"}), 0);
  EXPECT_EQ(run({"2026-12-16"}), 1);
  EXPECT_EQ(run({"2026-12-16", "2026-12-18"}), 0);
  auto written = notes();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[2].data["key"], "2026-12-14");
}

TEST_F(NotesOnce, TheSchemaRefusesASecondNoteForAPeriod) {
  EXPECT_EQ(run({"2026-12-07"}), 2);
  Db db(path);
  auto lock = db.lock();
  ChangeRecord again;
  again.budget_id = "b1";
  again.kind = "summary";
  again.status = "applied";
  again.actor = "notes";
  again.data = {{"period", "week"}, {"key", "2026-12-07"}, {"text", "again"}};
  EXPECT_THROW(record_change(db, again), DbError);
}

TEST_F(NotesOnce, NoNotesWhenTheBudgetTurnsThemOff) {
  {
    Db db(path);
    auto lock = db.lock();
    store::SettingsChange off;
    off.summaries = false;
    store::update_settings(db, "b1", off);
  }
  EXPECT_EQ(run({"2026-12-07"}), 0);
}

TEST_F(NotesOnce, TheHomePageReadsTheLatestNoteAsPlain) {
  run({"2026-12-07"});
  Db db(path);
  auto lock = db.lock();
  auto note = load_latest_note(db, "b1");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->by, "plain");
  EXPECT_TRUE(note->kind == "week" || note->kind == "month");
  EXPECT_FALSE(note->text.empty());
}

}  // namespace
}  // namespace tarvel
