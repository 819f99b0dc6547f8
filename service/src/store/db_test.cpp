#include "store/db.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tarvel {
namespace {

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (std::filesystem::temp_directory_path() /
            ("tarvel-db-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite"))
               .string();
    std::filesystem::remove(path);
    db = std::make_unique<Db>(path);
    db->exec_fixed("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER, r REAL)");
  }
  void TearDown() override {
    db.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  }
  std::int64_t count() {
    auto s = db->prepare("SELECT COUNT(*) FROM t");
    s.step();
    return s.integer(0);
  }
  std::string path;
  std::unique_ptr<Db> db;
};

TEST_F(DbTest, BoundValuesRoundTripWithTheirTypes) {
  db->prepare("INSERT INTO t (name, n, r) VALUES (?, ?, ?)")
      .bind_all({std::string("it's \"quoted\""), std::int64_t{-5}, 0.25})
      .run();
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
    throw std::runtime_error("midway");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(count(), 0);
  {
    Transaction tx(*db);
    db->prepare("INSERT INTO t (name) VALUES ('kept')").run();
    tx.commit();
  }
  EXPECT_EQ(count(), 1);
}

TEST_F(DbTest, TheDatabaseUsesWalAndForeignKeys) {
  auto mode = db->prepare("PRAGMA journal_mode");
  mode.step();
  EXPECT_EQ(mode.text(0), "wal");
  auto fk = db->prepare("PRAGMA foreign_keys");
  fk.step();
  EXPECT_EQ(fk.integer(0), 1);
  EXPECT_THROW(db->prepare("SELEC nonsense"), DbError);
}

}  // namespace
}  // namespace tarvel
