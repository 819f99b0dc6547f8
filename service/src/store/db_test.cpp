/*
 * Runs the database layer against a real SQLite file: values bound and read back, transactions,
 * reader snapshots, and prepared statements lent out again. The fixture gives its tests a file of
 * their own with one table `t`. Writes mostly go through `db`, while `db->read()` lends a separate
 * reader connection, so one thread can watch what each side sees of the other. The full-disk test
 * instead drives a whole service by its requests, and squeezes the database underneath it.
 */
#include "store/db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "testing/test_service.h"

namespace tarvel {
namespace {

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (std::filesystem::temp_directory_path() /
            ("tarvel-db-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite"))
               .string();
    // The name can repeat from one run to the next, and CREATE TABLE would fail on a table left by
    // a run that never reached TearDown.
    std::filesystem::remove(path);
    db = std::make_unique<Db>(path);
    db->exec_fixed("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER, r REAL)");
  }
  void TearDown() override {
    // The connection closes first, since SQLite keeps the -wal and -shm files beside the database
    // while it is open. Removing a file that closing has already deleted is no error.
    db.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  }
  // Counts through `db` itself, which would also see the rows of its own open transaction, so the
  // rollback tests call it only after the Transaction's scope has ended.
  std::int64_t count() {
    auto s = db->prepare("SELECT COUNT(*) FROM t");
    s.step();
    return s.integer(0);
  }
  std::string path;
  std::unique_ptr<Db> db;
};

TEST_F(DbTest, BoundValuesRoundTripWithTheirTypes) {
  // Both kinds of quote would break the statement if the value were pasted into the SQL. 0.25 has
  // an exact binary form.
  db->prepare("INSERT INTO t (name, n, r) VALUES (?, ?, ?)")
      .bind_all({std::string("it's \"quoted\""), std::int64_t{-5}, 0.25})
      .run();
  // Parameters count from 1, but the columns read below count from 0.
  db->prepare("INSERT INTO t (name, n, r) VALUES (?, ?, ?)")
      .bind(1, nullptr)
      .bind(2, 7)
      .bind(3, 1.0)
      .run();
  auto s = db->prepare("SELECT name, n, r FROM t ORDER BY id");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.text(0), "it's \"quoted\"");
  EXPECT_EQ(s.integer(1), -5);
  EXPECT_DOUBLE_EQ(s.real(2), 0.25);
  ASSERT_TRUE(s.step());
  EXPECT_TRUE(s.is_null(0));
  // The SQLite engine reads NULL as an empty text, so a caller needs `is_null` or `optional_text`
  // to tell the two apart.
  EXPECT_FALSE(s.optional_text(0));
  EXPECT_FALSE(s.step());
}

TEST_F(DbTest, ATransactionLeftWithoutCommitRollsBack) {
  {
    Transaction tx(*db);
    db->prepare("INSERT INTO t (name) VALUES ('gone')").run();
  }
  EXPECT_EQ(count(), 0);
  try {
    Transaction tx(*db);
    db->prepare("INSERT INTO t (name) VALUES ('gone too')").run();
    // Unwinding destroys `tx` before the handler is entered, so the rollback is over by the time
    // the rows are counted.
    throw std::runtime_error("midway");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(count(), 0);
  {
    Transaction tx(*db);
    db->prepare("INSERT INTO t (name) VALUES ('kept')").run();
    tx.commit();
  }
  // Exactly 1: the two abandoned inserts stayed away, and their rollbacks left the connection able
  // to begin and commit again.
  EXPECT_EQ(count(), 1);
}

TEST_F(DbTest, TheDatabaseUsesWalAndForeignKeys) {
  auto mode = db->prepare("PRAGMA journal_mode");
  mode.step();
  EXPECT_EQ(mode.text(0), "wal");
  auto fk = db->prepare("PRAGMA foreign_keys");
  fk.step();
  EXPECT_EQ(fk.integer(0), 1);
  // The error comes from preparing, before any step is run.
  EXPECT_THROW(db->prepare("SELEC nonsense"), DbError);
}

TEST_F(DbTest, AReaderSeesOneSnapshotAndWaitsForNoWriter) {
  db->prepare("INSERT INTO t (name) VALUES ('before')").run();
  auto lock = db->lock();
  Transaction writing(*db);
  db->prepare("INSERT INTO t (name) VALUES ('not yet')").run();
  {
    // The writer holds its lock and its open transaction; the read goes ahead regardless.
    DbTurn turn = db->read();
    EXPECT_EQ(turn.lock(), nullptr);
    auto n = turn.db().prepare("SELECT COUNT(*) FROM t");
    // SQLite's plain BEGIN takes no snapshot until the first read, so this step must come before
    // the commit below. It counts 1, as 'not yet' is still uncommitted.
    ASSERT_TRUE(n.step());
    EXPECT_EQ(n.integer(0), 1);
    writing.commit();
    // Still the same snapshot: the commit came after its first read.
    auto again = turn.db().prepare("SELECT COUNT(*) FROM t");
    again.step();
    EXPECT_EQ(again.integer(0), 1);
  }
  // A new turn begins a new snapshot, which holds both 'before' and 'not yet'.
  DbTurn later = db->read();
  auto n = later.db().prepare("SELECT COUNT(*) FROM t");
  n.step();
  EXPECT_EQ(n.integer(0), 2);
}

TEST_F(DbTest, AReaderWritesOnlyInATransactionTakenInTurnAndThenReadsItsOwnWrite) {
  DbTurn turn = db->read();
  Db& reader = turn.db();
  EXPECT_TRUE(reader.is_reader());
  // Outside a Transaction the reader's connection is set to refuse changes, so running the INSERT
  // throws.
  EXPECT_THROW(reader.prepare("INSERT INTO t (name) VALUES ('no')").run(), DbError);
  {
    auto busy = db->lock();
    // Another write has the turn: a transaction that may skip begins nothing.
    Transaction skipped(reader, Transaction::IfBusy::kSkip);
    EXPECT_FALSE(skipped.started());
  }
  {
    // The block above has let go of the lock, so this one can begin, and the reader accepts writes
    // until it ends.
    Transaction tx(reader);
    ASSERT_TRUE(tx.started());
    reader.prepare("INSERT INTO t (name) VALUES ('yes')").run();
    tx.commit();
  }
  auto n = reader.prepare("SELECT COUNT(*) FROM t");
  n.step();
  EXPECT_EQ(n.integer(0), 1);
  // The refusal is back once the transaction is over; a reader left writable would let this insert
  // through.
  EXPECT_THROW(reader.prepare("INSERT INTO t (name) VALUES ('still no')").run(), DbError);
  // The writer's lock is free again.
  auto free = db->lock();
  EXPECT_TRUE(free.owns_lock());
}

TEST_F(DbTest, ReadersAreGivenBackAndUsedAgain) {
  std::vector<DbTurn> turns;
  // All the turns are held at once, because one dropped early could be lent again and the set
  // below would come out too small.
  for (std::size_t i = 0; i < Db::kMaxReaders; ++i) turns.push_back(db->read());
  std::set<Db*> distinct;
  for (auto& turn : turns) distinct.insert(&turn.db());
  EXPECT_EQ(distinct.size(), Db::kMaxReaders);
  turns.clear();
  DbTurn again = db->read();
  // The address is one of those seen before, so the turn reuses a reader rather than opening
  // another.
  EXPECT_EQ(distinct.count(&again.db()), 1u);
}

TEST(FullDiskTest, AFullDatabaseIsAnswered507SavesNothingHalfAndKeepsServingReads) {
  testing::TestService svc;
  std::string token = svc.add_user("owner@example.com", "Owner");
  std::string base = "/api/b/" + svc.personal_budget(token);
  std::string account = svc.call("POST", base + "/accounts", token,
                                 json{{"name", "Current"}, {"opening_date", "2025-01-01"}})
                            .body["id"];
  // The long payee fills pages quickly, so the limit is met well within the loop's 500 tries. The
  // memo tells one transaction from the next.
  auto add = [&](int i) {
    return svc.call("POST", base + "/transactions", token,
                    json{{"account_id", account},
                         {"date", "2025-02-01"},
                         {"amount", -i},
                         {"payee", std::string(400, 'p')},
                         {"memo", std::to_string(i)}});
  };
  {
    // The file may grow no more, as when the disk is full.
    auto lock = svc.db().lock();
    auto pages = svc.db().prepare("PRAGMA page_count");
    pages.step();
    // With the limit at the present size, inserts that fit in pages already there still succeed;
    // the first to need a new page fails as a full disk does.
    svc.db().exec_fixed(("PRAGMA max_page_count = " + std::to_string(pages.integer(0))).c_str());
  }
  int acknowledged = 0;
  testing::Answer refused;
  for (int i = 1; i <= 500 && refused.status == 0; ++i) {
    testing::Answer answer = add(i);
    if (answer.status == 200) {
      ++acknowledged;
    } else {
      refused = answer;
    }
  }
  // If all 500 were accepted the status would still be 0, and the checks below would prove
  // nothing.
  ASSERT_EQ(refused.status, 507) << refused.raw;
  EXPECT_EQ(refused.body.value("error", ""),
            "The service's disk is full, so nothing was saved. Free some space and try again.");
  // Reads go on, and hold exactly what was acknowledged.
  testing::Answer list = svc.call("GET", base + "/transactions?limit=500", token);
  ASSERT_EQ(list.status, 200);
  // The refused transaction must not be counted here, nor in the account's own count on the next
  // line.
  EXPECT_EQ(list.body["total"], acknowledged);
  EXPECT_EQ(svc.call("GET", base + "/accounts", token).body["accounts"][0]["count"], acknowledged);
  EXPECT_EQ(svc.call("GET", "/api/me", token).status, 200);
  {
    // Room again: writes resume.
    auto lock = svc.db().lock();
    svc.db().exec_fixed("PRAGMA max_page_count = 1073741823");
  }
  ASSERT_EQ(add(1000).status, 200);
  // One more than before: the refused transaction does not turn up once there is room.
  EXPECT_EQ(svc.call("GET", base + "/transactions", token).body["total"], acknowledged + 1);
  auto check = svc.db().read();
  auto integrity = check.db().prepare("PRAGMA integrity_check");
  integrity.step();
  EXPECT_EQ(integrity.text(0), "ok");
}

TEST_F(DbTest, AStatementAskedForAgainStartsAfreshWithNothingBound) {
  db->prepare("INSERT INTO t (name, n) VALUES (?, ?)").bind(1, "a").bind(2, 1).run();
  // The same text gets the kept statement back. Only the name is bound, so a binding left from the
  // first call would store 1 in `n`.
  db->prepare("INSERT INTO t (name, n) VALUES (?, ?)").bind(1, "b").run();
  auto rows = db->prepare("SELECT name, n FROM t ORDER BY id");
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.text(0), "a");
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.text(0), "b");
  EXPECT_TRUE(rows.is_null(1));  // the first call's 1 was not carried over
}

TEST_F(DbTest, TheSameStatementCanBeInUseTwiceAtOnce) {
  for (int i = 0; i < 3; ++i) {
    db->prepare("INSERT INTO t (name, n) VALUES ('x', ?)").bind(1, i).run();
  }
  const char* sql = "SELECT n FROM t WHERE n >= ? ORDER BY n";
  auto outer = db->prepare(sql);
  outer.bind(1, 0);
  std::vector<std::int64_t> pairs;
  while (outer.step()) {
    // The kept statement is still lent to `outer`, so this one is prepared separately; sharing it
    // would rebind and restart the outer loop.
    auto inner = db->prepare(sql);
    inner.bind(1, outer.integer(0));
    while (inner.step()) pairs.push_back(outer.integer(0) * 10 + inner.integer(0));
  }
  // Outer 0 pairs with 0, 1, 2; outer 1 with 1, 2, giving 11 and 12; outer 2 only with itself,
  // giving 22.
  EXPECT_EQ(pairs, (std::vector<std::int64_t>{0, 1, 2, 11, 12, 22}));
}

TEST_F(DbTest, AStatementLeftMidwayDoesNotHoldTheNextOneBack) {
  db->prepare("INSERT INTO t (name) VALUES ('a'), ('b')").run();
  {
    auto first = db->prepare("SELECT name FROM t ORDER BY id");
    ASSERT_TRUE(first.step());  // left with a row still to read
  }
  {
    auto again = db->prepare("SELECT name FROM t ORDER BY id");
    ASSERT_TRUE(again.step());
    // Giving the statement back resets it; had it gone on from where it was left, this would be
    // 'b'.
    EXPECT_EQ(again.text(0), "a");
  }
  // Nor, once done with, does it keep a read open that a change of the schema would wait for.
  db->exec_fixed("DROP TABLE t");
}

}  // namespace
}  // namespace tarvel
