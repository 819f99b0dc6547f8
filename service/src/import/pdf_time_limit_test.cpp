// A PDF that takes too long to read ends as unreadable when its time is up, and the PDFs queued
// behind it, another budget's included, are read on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "import/formats/test_files.h"
#include "import/pdf_in_child.h"
#include "import/reading_jobs.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using import::testing::statement_pdf;
using testing::Answer;
using testing::TestService;

class PdfTimeLimitTest : public ::testing::Test {
 protected:
  struct Budget {
    std::string id, account;
  };
  void SetUp() override {
    token = svc.add_user("owner@example.com", "Olive Owner");
    mine = ready(svc.personal_budget(token));
    other = ready(svc.call("POST", "/api/households", token, json{{"name", "Other"}}).body["id"]);
  }
  void TearDown() override {
    ::unsetenv("TARVEL_IMPORT_PAGE_DELAY_MS");
    import::set_pdf_read_time(import::kPdfReadTime);
  }
  Budget ready(const std::string& id) {
    const std::string b = "/api/b/" + id;
    svc.call("POST", b + "/terms", token, json{{"accept", true}});
    svc.call("POST", b + "/setup", token, json{{"month_start", 1}, {"starter", false}});
    return {id, svc.call("POST", b + "/accounts", token,
                         json{{"name", "Current"},
                              {"kind", "current"},
                              {"opening_pence", 100000},
                              {"opening_date", "2025-01-01"}})
                    .body["id"]};
  }
  std::string upload(const Budget& b) {
    const std::string pdf = statement_pdf({{"3 Mar", "CARD PAYMENT TESCO", "12.30", "", "987.70"}},
                                          "1,000.00", "987.70");
    Answer up =
        svc.send_raw("POST", "/api/b/" + b.id + "/imports?account=" + b.account + "&name=march.pdf",
                     token, pdf, "application/pdf");
    EXPECT_EQ(up.status, 200) << up.raw;
    return up.body.value("id", "");
  }
  // The import once it is no longer being read (polled for up to a minute).
  json settled(const Budget& b, const std::string& id) {
    json now;
    for (int i = 0; i < 3000; ++i) {
      now = svc.call("GET", "/api/b/" + b.id + "/imports/" + id, token).body["import"];
      if (now["status"] != "reading") return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return now;
  }

  TestService svc;
  std::string token;
  Budget mine, other;
};

TEST_F(PdfTimeLimitTest, AFileThatTakesTooLongEndsAndTheNextOneIsRead) {
  // Each page would take ten minutes; a file may take half a second.
  ::setenv("TARVEL_IMPORT_PAGE_DELAY_MS", "600000", 1);
  import::set_pdf_read_time(std::chrono::milliseconds(500));
  const std::string slow = upload(mine);
  const std::string queued = upload(other);
  json first = settled(mine, slow);
  EXPECT_EQ(first["status"], "failed") << first.dump();
  EXPECT_EQ(first["message"], import::kPdfTooSlow);
  json second = settled(other, queued);
  EXPECT_EQ(second["status"], "failed") << second.dump();

  // Files that read in time are read as before.
  ::unsetenv("TARVEL_IMPORT_PAGE_DELAY_MS");
  import::set_pdf_read_time(import::kPdfReadTime);
  const std::string quick = upload(other);
  json third = settled(other, quick);
  EXPECT_EQ(third["status"], "done") << third.dump();
  EXPECT_EQ(third["stats"]["added"], 1);
}

}  // namespace
}  // namespace tarvel
