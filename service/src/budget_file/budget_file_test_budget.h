// For the budget file's tests: a household budget made through the service's calls with a
// record of every kind, and the pages' reading calls to compare two services' answers by.
#pragma once

#include <regex>
#include <sstream>

#include "ai/ai_test_budget.h"
#include "budget_file/budget_file_command.h"

namespace tarvel::testing {

class BudgetFileTest : public AiBudgetTest {
 protected:
  // Accounts, a group, categories, a month's amounts, a planned item, a transfer, a statement
  // import with its file, a rule and what it did, the AI's categorising, a regular payment it
  // found (one approved, so it can be undone), and notes.
  void fill() {
    savings = svc.call("POST", b("/accounts"), owner,
                       json{{"name", "Savings"},
                            {"kind", "savings"},
                            {"opening_pence", 50000},
                            {"opening_date", rel(-200)}})
                  .body["id"];
    std::string bills = svc.call("POST", b("/groups"), owner, json{{"name", "Bills"}}).body["id"];
    ASSERT_EQ(
        svc.call("PATCH", b("/categories/" + council), owner, json{{"group_id", bills}}).status,
        200);
    month = rel(0).substr(0, 7);
    ASSERT_EQ(
        svc.call("PUT", b("/month/" + month + "/" + groceries), owner, json{{"amount", 30000}})
            .status,
        200);
    Answer plan = post(b("/planned"), json{{"name", "Council tax"},
                                           {"amount", -15000},
                                           {"category_id", council},
                                           {"account_id", account},
                                           {"match_text", "COUNCIL"},
                                           {"tolerance_pct", 10},
                                           {"active", true},
                                           {"schedule",
                                            {{"freq", "monthly"},
                                             {"start", rel(-120)},
                                             {"end", nullptr},
                                             {"day", nullptr},
                                             {"last_working", false},
                                             {"shift", "none"}}}});
    ASSERT_EQ(plan.status, 200) << plan.raw;
    add_tx("COUNCIL TAX", -15000, council, rel(-20));

    std::string out = add_tx("To savings", -20000, std::nullopt, rel(-10));
    std::string in = svc.call("POST", b("/transactions"), owner,
                              json{{"account_id", savings},
                                   {"date", rel(-9)},
                                   {"amount", 20000},
                                   {"payee", "From current"}})
                         .body["id"];
    ASSERT_FALSE(in.empty());
    ASSERT_EQ(svc.call("PATCH", b("/transactions/" + out), owner, json{{"transfer", true}}).status,
              200);

    history("TESCO STORES", groceries, 6);
    for (int days : {-92, -61, -31, -1}) add_tx("NETFLIX.COM", -1099, std::nullopt, rel(days));
    std::string csv = "Date,Description,Amount\n" + rel(-5) + ",TESCO STORES 2231,-23.10\n" +
                      rel(-4) + ",ACME WIDGETS,-5.00\n" + rel(-3) + ",SALARY ACME LTD,2100.00\n";
    Answer up = svc.send_raw("POST", b("/imports?account=" + account + "&name=statement.csv"),
                             owner, csv, "application/octet-stream");
    ASSERT_EQ(up.status, 200) << up.raw;
    std::string import = up.body["id"];
    if (up.body["status"] == "mapping") {
      json mapping = get(b("/imports/" + import))["import"]["mapping"]["suggested"];
      Answer mapped = post(b("/imports/" + import + "/mapping"), json{{"mapping", mapping}});
      ASSERT_EQ(mapped.status, 200) << mapped.raw;
    }
    Answer rule = post(b("/rules"), json{{"text", "ACME WIDGETS"},
                                         {"op", "contains"},
                                         {"direction", "any"},
                                         {"category_id", transport},
                                         {"account_id", nullptr}});
    ASSERT_EQ(rule.status, 200) << rule.raw;
    ASSERT_EQ(post(b("/rules/" + rule.body["id"].get<std::string>() + "/apply")).status, 200);
    wait_for_ai();

    json review = get(b("/review"));
    for (const auto& c : review["changes"]) {
      if (c["kind"] == "planned_new") regular = c["id"];
    }
    ASSERT_FALSE(regular.empty()) << review.dump();
    ASSERT_EQ(post(b("/changes/" + regular + "/approve")).status, 200);
    wait_for_ai();

    // Notes fall due for a budget made two months ago, once the service starts again.
    {
      auto turn = svc.db().write();
      svc.db()
          .prepare("UPDATE budgets SET created_at = ? WHERE id = ?")
          .bind(1, rel(-62) + "T09:00:00Z")
          .bind(2, budget)
          .run();
    }
    ServiceConfig config = TestService::defaults();
    config.db_path = svc.db_path();
    { Service again(config); }
    ASSERT_FALSE(get(b("/changes?limit=300&kind=summary"))["changes"].empty());
  }

  // The budget's file, as the download gives it.
  std::string download() {
    Answer file = svc.call("GET", b("/budget-file"), owner);
    EXPECT_EQ(file.status, 200) << file.raw;
    return file.raw;
  }

  // Reads the file into `into` with the import command, for the person with `email`; answers
  // the command's exit status and sets `made` to the new budget's id.
  static int import_file(TestService& into, const std::string& text, const std::string& email,
                         std::string* made = nullptr, std::string* said = nullptr) {
    std::istringstream in(text);
    std::ostringstream out, err;
    int status =
        run_budget_file_command({"import", "--db", into.db_path(), "--owner", email}, in, out, err);
    if (made) {
      *made = out.str();
      if (!made->empty() && made->back() == '\n') made->pop_back();
    }
    if (said) *said = err.str();
    return status;
  }

  // Waits, as the page's poll does, until the AI has finished with that service's budget.
  static void wait_for_ai_at(TestService& s, const std::string& token, const std::string& id) {
    for (int i = 0; i < 3000; ++i) {
      if (s.call("GET", "/api/b/" + id + "/jobs", token).body["working"] == false) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the AI never finished";
  }

  std::string savings, month, regular;
};

// Record ids in answers, written as the order they were first seen in: two services' answers
// compare equal when they differ only in their ids.
class IdBlind {
 public:
  json operator()(const json& value) {
    if (value.is_string()) return text(value.get<std::string>());
    if (value.is_array()) {
      json out = json::array();
      for (const auto& v : value) out.push_back((*this)(v));
      return out;
    }
    if (value.is_object()) {
      json out = json::object();
      for (const auto& [k, v] : value.items()) out[text(k)] = (*this)(v);
      return out;
    }
    return value;
  }
  std::string text(const std::string& s) {
    static const std::regex id(R"(\b[a-z]{1,8}_[0-9a-f]{16}\b)");
    std::string out;
    std::size_t at = 0;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), id); it != std::sregex_iterator();
         ++it) {
      out += s.substr(at, static_cast<std::size_t>(it->position()) - at);
      auto [seen, added] = seen_.emplace(it->str(), "#" + std::to_string(seen_.size() + 1));
      out += seen->second;
      at = static_cast<std::size_t>(it->position() + it->length());
    }
    return out + s.substr(at);
  }

 private:
  std::map<std::string, std::string> seen_;
};

// Every reading call the client's pages make of a budget, with the ones that name a record
// made for each record the lists show, in the order the lists show them.
inline json page_answers(TestService& s, const std::string& token, const std::string& budget,
                         const std::string& month) {
  IdBlind blind;
  json out = json::object();
  const std::string base = "/api/b/" + budget;
  auto read = [&](const std::string& path) {
    Answer a = s.call("GET", base + path, token);
    EXPECT_EQ(a.status, 200) << path << " " << a.raw;
    json body = a.body.is_null() ? json(a.raw) : a.body;
    out[blind.text(path)] = blind(body);
    return a.body;
  };
  std::string previous =
      format_date(date_of(day_of(*parse_date(month + "-15")) - std::chrono::days{31})).substr(0, 7);
  for (const char* path :
       {"", "/accounts", "/categories", "/home", "/members", "/planned", "/planned/due", "/review",
        "/review/count", "/rules", "/forecast?months=3", "/changes?limit=300",
        "/changes?limit=300&kind=summary", "/changes?limit=300&status=proposed", "/export.csv"}) {
    read(path);
  }
  for (const std::string& m : {month, previous}) {
    read("/month/" + m);
    read("/month/" + m + "/suggest");
  }
  const json imports = read("/imports");
  for (const auto& i : imports["imports"]) {
    std::string id = i["id"];
    read("/imports/" + id);
    read("/transactions?limit=200&import=" + id);
  }
  const json planned = read("/planned");
  for (const auto& p : planned["planned"]) {
    read("/transactions?limit=200&planned=" + p["id"].get<std::string>());
  }
  const json transactions = read("/transactions?limit=200");
  EXPECT_GT(transactions["transactions"].size(), 10u);
  for (const auto& t : transactions["transactions"]) {
    read("/transactions/" + t["id"].get<std::string>());
  }
  read("/transactions?limit=200&q=tesco");
  // Whether the AI is at work is the service's own state, not the budget's.
  out.erase("/jobs");
  // Joining is when the person joined this copy.
  for (auto& m : out["/members"]["members"]) m.erase("joined_at");
  return out;
}

}  // namespace tarvel::testing
