// A statement's file is read with the writer's turn given up, so that other writes go while it
// is read; meanwhile nothing else reads the same import again, chooses its columns again or
// throws it away.
#include <gtest/gtest.h>

#include <functional>

#include "import/flow/import_flow.h"
#include "import/flow/import_json.h"
#include "import/import_routes_fixture.h"
#include "store/ledger/imports_store.h"

namespace tarvel {
namespace {

constexpr int kRows = 40;

std::string qif() {
  std::string out = "!Type:Bank\n";
  for (int i = 0; i < kRows; ++i) {
    out += "D" + std::to_string(i % 28 + 1) + "/03/2025\nT-" + std::to_string(100 + i) +
           ".00\nPSHOP NUMBER " + std::to_string(i) + "\n^\n";
  }
  return out;
}

std::string csv() {
  std::string out = "Date,Description,Amount\n";
  for (int i = 0; i < kRows; ++i) {
    out += std::to_string(i % 28 + 1) + "/03/2025,CAFE NUMBER " + std::to_string(i) + ",-" +
           std::to_string(500 + i) + ".00\n";
  }
  return out;
}

class ReadingOffTurnTest : public ImportRoutesTest {
 protected:
  std::int64_t total() {
    return svc.call("GET", b("/transactions?limit=1&account=" + account), token)
        .body.value("total", std::int64_t{-1});
  }

  // Runs a step of the flow as a request holding the writer would, with a turn that, when
  // given up, lets other requests in: a small write, a look at the imports and `meanwhile`.
  void run_holding_the_writer(const std::function<void(const import::Sharing&)>& step,
                              const std::function<void()>& meanwhile) {
    auto turn = svc.db().write();
    std::unique_lock<std::mutex>* writer = turn.lock();
    auto give_up = [&](const std::function<void()>& work) {
      ++given_up;
      EXPECT_FALSE(svc.db().in_transaction()) << "gave up the turn inside a transaction";
      writer->unlock();
      Answer small = svc.call("POST", b("/categories"), token,
                              json{{"name", "Meanwhile " + std::to_string(given_up)}});
      EXPECT_EQ(small.status, 200) << small.raw;
      Answer list = svc.call("GET", b("/imports"), token);
      EXPECT_EQ(list.status, 200) << list.raw;
      meanwhile();
      work();
      writer->lock();
    };
    step(import::Sharing({}, give_up));
  }

  int given_up = 0;
};

TEST_F(ReadingOffTurnTest, AnUploadIsReadWithTheTurnGivenUpAndAddedOnce) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {{"march.qif", qif()}, {"march.csv", csv()}};
  // The CSV file's columns are known from an earlier statement of the same layout.
  json first = upload_csv("earlier.csv", "Date,Description,Amount\n01/01/2025,SHOP,-1.00\n");
  ASSERT_EQ(first["status"], "done") << first.dump();
  std::int64_t before = total();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    given_up = 0;
    ImportRecord record;
    std::string id;
    run_holding_the_writer(
        [&](const import::Sharing& sharing) {
          record = import::start_import(svc.db(), {budget, account, c.name, c.bytes}, sharing);
        },
        [&] {
          // The import being read is not read again, nor thrown away.
          json list = svc.call("GET", b("/imports"), token).body["imports"];
          for (const auto& i : list) {
            if (i["filename"] == c.name) id = i["id"];
          }
          ASSERT_FALSE(id.empty());
          EXPECT_EQ(post(id, "discard").status, 409);
          EXPECT_EQ(total(), before) << "rows were added while the file was read";
        });
    EXPECT_GE(given_up, 1) << "the file was read holding the writer's turn";
    EXPECT_EQ(record.status, "done") << record.message;
    EXPECT_EQ(record.stats["added"], kRows) << record.stats.dump();
    EXPECT_EQ(total(), before + kRows);
    before = total();
  }
}

TEST_F(ReadingOffTurnTest, ColumnsChosenAreReadWithTheTurnGivenUpAndASecondChoiceWaits) {
  Answer up = upload("march.csv", csv());
  ASSERT_EQ(up.status, 200) << up.raw;
  ASSERT_EQ(up.body["status"], "mapping");
  const std::string id = up.body["id"];
  const json suggested = get(id)["mapping"]["suggested"];
  auto record = find_import(svc.db(), budget, id);
  ASSERT_TRUE(record);
  run_holding_the_writer(
      [&](const import::Sharing& sharing) {
        import::choose_columns(svc.db(), *record, import::mapping_from(suggested), sharing);
      },
      [&] {
        Answer again = post(id, "mapping", {{"mapping", suggested}});
        EXPECT_EQ(again.status, 409) << again.raw;
        EXPECT_EQ(post(id, "discard").status, 409);
        EXPECT_EQ(total(), 0);
      });
  EXPECT_GE(given_up, 1) << "the file was read holding the writer's turn";
  EXPECT_EQ(record->status, "done") << record->message;
  EXPECT_EQ(total(), kRows);
  EXPECT_EQ(get(id)["stats"]["added"], kRows);
}

}  // namespace
}  // namespace tarvel
