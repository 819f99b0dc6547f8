// For the import calls' tests: a real service with one signed-in owner, a set-up budget and a
// current account, and the calls the import page makes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "import/formats/test_files.h"
#include "store/change_log.h"
#include "store/ledger/imports_store.h"
#include "testing/test_service.h"

namespace tarvel {

using import::testing::fixture;
using import::testing::statement_pdf;
using testing::Answer;
using testing::TestService;

// Percent-encodes everything but letters and digits, as the page's encodeURIComponent would.
inline std::string encode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

class ImportRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    token = svc.add_user("owner@example.com", "Olive Owner");
    budget = svc.personal_budget(token);
    ASSERT_EQ(svc.call("POST", b("/terms"), token, json{{"accept", true}}).status, 200);
    ASSERT_EQ(
        svc.call("POST", b("/setup"), token, json{{"month_start", 1}, {"starter", false}}).status,
        200);
    account = add_account("Current", 100000, "2025-01-01");
  }

  std::string b(const std::string& rest) const { return "/api/b/" + budget + rest; }

  std::string add_account(const std::string& name, std::int64_t opening, const std::string& date) {
    return svc
        .call("POST", b("/accounts"), token,
              json{{"name", name},
                   {"kind", "current"},
                   {"opening_pence", opening},
                   {"opening_date", date}})
        .body["id"];
  }

  Answer upload(const std::string& name, const std::string& bytes, const std::string& to = "") {
    return svc.send_raw(
        "POST",
        b("/imports?account=" + encode(to.empty() ? account : to) + "&name=" + encode(name)), token,
        bytes, "application/octet-stream");
  }

  json get(const std::string& id) {
    return svc.call("GET", b("/imports/" + id), token).body["import"];
  }

  Answer post(const std::string& id, const std::string& action, const json& body = json::object()) {
    return svc.call("POST", b("/imports/" + id + "/" + action), token, body);
  }

  // Uploads a CSV and, when it asks for its columns, gives the suggested ones.
  json upload_csv(const std::string& name, const std::string& bytes) {
    Answer up = upload(name, bytes);
    EXPECT_EQ(up.status, 200) << up.raw;
    std::string id = up.body["id"];
    if (up.body["status"] == "mapping") {
      Answer mapped = post(id, "mapping", {{"mapping", get(id)["mapping"]["suggested"]}});
      EXPECT_EQ(mapped.status, 200) << mapped.raw;
    }
    return get(id);
  }

  std::int64_t count() {
    return svc.call("GET", b("/transactions?account=" + account), token)
        .body["transactions"]
        .size();
  }

  std::vector<ChangeRecord> proposed(const std::string& kind) {
    auto lock = svc.db().lock();
    ChangeFilters f;
    f.kind = kind;
    return list_changes(svc.db(), budget, f);
  }

  // An account as the accounts list shows it.
  json account_row(const std::string& id) {
    Answer list = svc.call("GET", b("/accounts"), token);
    for (const auto& a : list.body["accounts"]) {
      if (a["id"] == id) return a;
    }
    return nullptr;
  }

  // The import once it is no longer being read (a PDF is read off the request).
  json settled(const std::string& id) {
    json now = get(id);
    for (int i = 0; i < 500 && now["status"] == "reading"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      now = get(id);
    }
    return now;
  }

  TestService svc;
  std::string token, budget, account;
};

}  // namespace tarvel
