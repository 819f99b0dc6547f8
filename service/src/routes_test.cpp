// Every route of the table: refused without a session, refused to outsiders, refused to members
// where only managers may act, and its happy path with the fields the client reads.
#include "routes.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// Sets up one shared budget with an owner, a plain member and an outsider, plus one record of each
// kind the route patterns point at. The tests run calls through svc with one of the three tokens,
// turning patterns into real paths with path_for() and b(). Two tests that loop over routes() pick
// up a new route without being edited; the happy path test fails until the route is named there.
// gtest builds a new fixture for each test, so the ids and tokens are never carried from one to
// the next.
class RoutesTest : public ::testing::Test {
 protected:
  // The budget must exist before the records, since b() builds their addresses from its id. A
  // fatal assertion here makes gtest skip the test body, so no test runs on a half-built budget.
  void SetUp() override {
    owner = svc.add_user("owner@example.com", "Olive Owner");
    member = svc.add_user("member@example.com", "Mo Member");
    outsider = svc.add_user("outsider@example.com", "Otto Outsider");
    budget = svc.call("POST", "/api/households", owner, json{{"name", "Our house"}}).body["id"];
    // Only the member is added. The outsider stays without any role in this budget, which the 403
    // checks depend on.
    svc.add_member(budget, "member@example.com", "member");
    ASSERT_EQ(svc.call("POST", b("/terms"), owner, json{{"accept", true}}).status, 200);
    // The starter set is left out, so the group and category made below are the only ones. Tests
    // that compare whole lists or count categories rely on that.
    ASSERT_EQ(
        svc.call("POST", b("/setup"), owner, json{{"month_start", 1}, {"starter", false}}).status,
        200);
    // The opening date lies before the transaction below, so that transaction counts towards the
    // balance: 10000 - 4200 = 5800 pence.
    account = svc.call("POST", b("/accounts"), owner,
                       json{{"name", "Current"},
                            {"kind", "current"},
                            {"bank", "Bank"},
                            {"opening_pence", 10000},
                            {"opening_date", "2025-01-01"}})
                  .body["id"];
    group = svc.call("POST", b("/groups"), owner, json{{"name", "Bills"}}).body["id"];
    category = svc.call("POST", b("/categories"), owner,
                        json{{"name", "Energy"},
                             {"group_id", group},
                             {"kind", "expense"},
                             {"flexible", false},
                             {"protected", true},
                             {"priority", 300}})
                   .body["id"];
    // Left without a category on purpose: the fixture's category then has no transactions, and
    // deleting it removes it instead of archiving it.
    transaction = svc.call("POST", b("/transactions"), owner,
                           json{{"account_id", account},
                                {"date", "2025-01-05"},
                                {"amount", -4200},
                                {"payee", "Octopus"},
                                {"category_id", nullptr},
                                {"memo", ""}})
                      .body["id"];
    planned = svc.call("POST", b("/planned"), owner,
                       json{{"name", "Window cleaner"},
                            {"amount", -1500},
                            {"schedule", {{"freq", "monthly"}, {"start", "2025-01-20"}}}})
                  .body["id"];
    // An empty id would turn a path such as /accounts/{id} into /accounts/, and later failures
    // would point at the route instead of the set-up.
    ASSERT_FALSE(planned.empty());
    ASSERT_FALSE(account.empty());
    ASSERT_FALSE(category.empty());
    ASSERT_FALSE(transaction.empty());
  }

  // The rest carries its own leading slash; b("") is the address of the budget itself.
  std::string b(const std::string& rest) const { return "/api/b/" + budget + rest; }

  // A concrete path for a route pattern, with this fixture's ids.
  std::string path_for(const std::string& pattern) const {
    // Copies the text up to the next brace, replaces the placeholder, and goes on after its
    // closing brace. For /api/b/{budget}/accounts/{id} it writes "/api/b/", the budget's id,
    // "/accounts/" and then the account's id. A pattern must close each brace it opens, since the
    // scan resumes just past the closing one.
    std::string out;
    std::string previous;
    std::size_t pos = 0;
    while (pos < pattern.size()) {
      std::size_t open = pattern.find('{', pos);
      if (open == std::string::npos) {
        out += pattern.substr(pos);
        break;
      }
      out += pattern.substr(pos, open - pos);
      std::size_t close = pattern.find('}', open);
      std::string name = pattern.substr(open + 1, close - open - 1);
      if (name == "budget") {
        out += budget;
      } else if (name == "month") {
        out += "2025-01";
      } else if (name == "category") {
        out += category;
      } else if (out.ends_with("/accounts/")) {
        out += account;
      } else if (out.ends_with("/categories/")) {
        out += category;
      } else if (out.ends_with("/groups/")) {
        out += group;
      } else if (out.ends_with("/transactions/")) {
        out += transaction;
      } else if (out.ends_with("/planned/")) {
        out += planned;
      } else {
        // Rules, imports, invitations and the like have no record in this fixture. The refusal
        // tests still work with a made-up id, because authorise() refuses before a handler looks
        // the record up.
        out += "unknown";
      }
      pos = close + 1;
    }
    return out;
  }

  TestService svc;
  // What add_user() returns is the user's session token, passed to svc.call() to say who is
  // calling.
  std::string owner, member, outsider;
  std::string budget, account, group, category, transaction, planned;
};

TEST_F(RoutesTest, EveryRouteButSignInRefusesCallsWithoutAValidSession) {
  for (const auto& route : routes()) {
    // authorise() returns for public routes before it looks for a session, so they have no 401 to
    // give.
    if (route.access == Access::kPublic) continue;
    SCOPED_TRACE(route.method + " " + route.pattern);
    std::optional<json> body;
    // An empty object is enough for the calls that take a body: the refusal comes before the
    // handler reads any field.
    if (route.method != "GET" && route.method != "DELETE") body = json::object();
    // An empty token and an invented one are tried separately, so that a token which is present
    // but matches no session is refused like a missing one.
    Answer none = svc.call(route.method, path_for(route.pattern), "", body);
    EXPECT_EQ(none.status, 401);
    EXPECT_TRUE(none.body.contains("error"));
    Answer wrong = svc.call(route.method, path_for(route.pattern), "not-a-token", body);
    EXPECT_EQ(wrong.status, 401);
  }
}

TEST_F(RoutesTest, EveryBudgetRouteRefusesAUserOutsideTheBudget) {
  int checked = 0;
  for (const auto& route : routes()) {
    // These two access levels are the ones for which authorise() looks up the budget. Signed-in
    // routes return before that, and an outsider may call them.
    if (route.access != Access::kMember && route.access != Access::kManager) continue;
    SCOPED_TRACE(route.method + " " + route.pattern);
    std::optional<json> body;
    if (route.method != "GET" && route.method != "DELETE") body = json::object();
    Answer answer = svc.call(route.method, path_for(route.pattern), outsider, body);
    // The budget exists, so the answer is 403; authorise() gives 404 only when there is no such
    // budget. Made-up record ids don't turn this into 404 either, as the handler never runs.
    EXPECT_EQ(answer.status, 403);
    EXPECT_FALSE(answer.body.value("error", "").empty());
    ++checked;
  }
  // A loop that skips everything would pass without testing anything. The count makes sure the
  // filter still finds a good share of the table.
  EXPECT_GT(checked, 20);
}

TEST_F(RoutesTest, ManagersAloneMayChangeWhatOnlyTheyManage) {
  // Valid bodies, so that only the member's role stands in the way.
  std::map<std::string, json> bodies = {
      {"/terms", {{"accept", true}}},
      {"/setup", {{"month_start", 2}, {"starter", true}}},
      {"/settings", {{"late_days", 5}}},
      {"/accounts", {{"name", "Savings"}, {"kind", "savings"}}},
      {"/categories", {{"name", "Pets"}, {"kind", "expense"}}},
      {"/groups", {{"name", "More"}}},
  };
  int checked = 0;
  for (const auto& route : routes()) {
    if (route.access != Access::kManager) continue;
    SCOPED_TRACE(route.method + " " + route.pattern);
    std::string path = path_for(route.pattern);
    // The body for routes that none of the suffixes fit, such as a PATCH on one account or
    // category, whose path ends in an id.
    json body = json{{"name", "Renamed"}, {"archived", true}};
    // The suffixes end in different words, so at most one fits a path. Inside this loop b is the
    // mapped body and hides the fixture's b().
    for (const auto& [suffix, b] : bodies) {
      if (path.ends_with(suffix)) body = b;
    }
    std::optional<json> sent;
    if (route.method != "DELETE") sent = body;
    Answer answer = svc.call(route.method, path, member, sent);
    EXPECT_EQ(answer.status, 403);
    // The exact text matters: an outsider gets 403 as well, with another message. This one shows
    // that the member was let into the budget and stopped by role.
    EXPECT_EQ(answer.body.value("error", ""), "Only this budget's owners and admins can do that.");
    ++checked;
  }
  EXPECT_GE(checked, 10);
  // Nothing the member tried was written.
  Answer accounts = svc.call("GET", b("/accounts"), owner);
  // One account means the "Savings" POST wrote nothing, and the name below means the "Renamed"
  // PATCH didn't either.
  ASSERT_EQ(accounts.body["accounts"].size(), 1u);
  EXPECT_EQ(accounts.body["accounts"][0]["name"], "Current");
  // SetUp never sets late_days, so 3 is the value a budget starts with; the refused call sent 5.
  EXPECT_EQ(svc.call("GET", b(""), owner).body["settings"]["late_days"], 3);
}

// The fields each happy path must answer, by route, and what its answer (or the state it
// leaves) must hold.
struct Happy {
  std::string method;
  std::string pattern;
  std::string who;  // "owner" or "member"
  json body;        // null: no body
  // Keys that must be present at the top level of the answer, whatever they hold, null included.
  // Left empty where the answer is a list, a file or an empty object.
  std::vector<std::string> fields;
  // Runs straight after the row's call, so it sees the state left by that row and those above it.
  // It must be set, even for a row with nothing in fields.
  std::function<void(const Answer&)> check;
};

// The entry of a JSON list whose `id` is `id`, or null.
json with_id(const json& list, const std::string& id) {
  for (const auto& item : list) {
    if (item.value("id", "") == id) return item;
  }
  // A JSON null lets callers test for a removed record with is_null(). Where a record was
  // expected, reading a field of the null gives null again, so the comparison fails instead of the
  // test crashing.
  return nullptr;
}

// The rows run from top to bottom against one service, so each sees what the earlier ones changed,
// and counts and values hold only in this order. Afterwards the routes called are compared with
// routes(), so a route with neither a row nor an entry in the list of other tests fails here.
TEST_F(RoutesTest, EveryRouteAnswersItsHappyPathWithTheFieldsTheClientReads) {
  // A second account, so that the accounts row has to pick the right one by id. path_for() never
  // points at it, which keeps it out of the PATCH row.
  std::string spare =
      svc.call("POST", b("/accounts"), owner, json{{"name", "Spare"}, {"kind", "cash"}}).body["id"];
  // Reads state back for the checks. It returns a value, so it can't use ASSERT, which needs a
  // void function; EXPECT reports the failure and the caller goes on with whatever body came.
  auto get = [&](const std::string& path, const std::string& token) {
    Answer answer = svc.call("GET", path, token);
    EXPECT_EQ(answer.status, 200) << path << " " << answer.raw;
    return answer.body;
  };
  auto id_of = [](const Answer& a) { return a.body.value("id", ""); };
  // Sent by the settings row and then compared as a whole with what the budget answers, so it has
  // to name every setting the service returns. late_days and month_start differ from the 3 and 1
  // in force before, which shows they were really written.
  json settings = {{"ai_auto", false},   {"ai_threshold", 0.86},     {"replan", false},
                   {"summaries", false}, {"unexpected_pence", 2500}, {"late_days", 7},
                   {"month_start", 25}};
  std::vector<Happy> table = {
      {"GET",
       "/api/auth/app-config",
       "",
       nullptr,
       {"devLogin", "issuer", "clientId", "data_notice", "data_file"},
       [](const Answer& a) {
         EXPECT_EQ(a.body["devLogin"], true);
         EXPECT_EQ(a.body["issuer"], "");
       }},
      {"POST",
       "/api/auth/app",
       "",
       {{"as", "dev"}, {"device", "Tarvel Budget (Linux)"}},
       {"token"},
       [&](const Answer& a) {
         // The token is tried out in a real call, which shows that it opens a session and whose it
         // is.
         EXPECT_EQ(get("/api/me", a.body["token"])["email"], "dev@localhost");
         bool labelled = false;
         for (const auto& s : get("/api/sessions", a.body["token"])) {
           // Both conditions must hold for the same session: the one this token belongs to carries
           // the device name that was sent.
           labelled = labelled || (s["current"] == true && s["label"] == "Tarvel Budget (Linux)");
         }
         EXPECT_TRUE(labelled);
       }},
      {"GET",
       "/api/me",
       "member",
       nullptr,
       {"signedIn", "name", "email", "website", "budgets"},
       [&](const Answer& a) {
         EXPECT_EQ(a.body["signedIn"], true);
         EXPECT_EQ(a.body["name"], "Mo Member");
         EXPECT_EQ(a.body["email"], "member@example.com");
         EXPECT_EQ(a.body["website"], "https://www.tarvel.example");
         // The member's personal budget and the shared one. The next row creates another, so this
         // count holds only before it. A failed ASSERT in a check leaves that check alone; the
         // remaining rows still run.
         ASSERT_EQ(a.body["budgets"].size(), 2u);
         EXPECT_EQ(a.body["budgets"][0]["personal"], true);
         // Compares the whole object, so a field added to the entry fails here too.
         EXPECT_EQ(a.body["budgets"][1],
                   (json{{"id", budget}, {"name", "Our house"}, {"personal", false}}));
       }},
      {"POST",
       "/api/households",
       "member",
       {{"name", "Flat"}},
       {"id"},
       [&](const Answer& a) {
         json flat = with_id(get("/api/me", member)["budgets"], id_of(a));
         EXPECT_EQ(flat["name"], "Flat");
         EXPECT_EQ(flat["personal"], false);
         // The member, with no managing role in the shared budget, becomes owner of the household
         // they create.
         EXPECT_EQ(get("/api/b/" + id_of(a), member)["role"], "owner");
       }},
      {"GET",
       "/api/b/{budget}",
       "member",
       nullptr,
       {"id", "name", "personal", "role", "can_manage", "terms", "set_up", "month", "today", "ai",
        "settings"},
       [&](const Answer& a) {
         EXPECT_EQ(a.body["id"], budget);
         EXPECT_EQ(a.body["name"], "Our house");
         EXPECT_EQ(a.body["personal"], false);
         EXPECT_EQ(a.body["role"], "member");
         EXPECT_EQ(a.body["can_manage"], false);
         EXPECT_EQ(a.body["terms"], true);
         EXPECT_EQ(a.body["set_up"], true);
         // Both values depend on the day the test runs, so only their length is checked: 7
         // characters as in 2025-01, and 10 as in 2025-01-20.
         EXPECT_EQ(a.body["month"].get<std::string>().size(), 7u);
         EXPECT_EQ(a.body["today"].get<std::string>().size(), 10u);
         // Still the value from SetUp; the settings row further down changes it to 25.
         EXPECT_EQ(a.body["settings"]["month_start"], 1);
       }},
      {"POST",
       "/api/b/{budget}/terms",
       "owner",
       {{"accept", true}},
       {},
       [&](const Answer& a) {
         // SetUp has accepted the terms already, so this also shows that accepting twice does no
         // harm.
         EXPECT_EQ(a.body, json::object());
         EXPECT_EQ(get(b(""), owner)["terms"], true);
       }},
      {"PUT",
       "/api/b/{budget}/settings",
       "owner",
       settings,
       {},
       [&](const Answer&) { EXPECT_EQ(get(b(""), member)["settings"], settings); }},
      {"GET",
       "/api/b/{budget}/members",
       "member",
       nullptr,
       {"members"},
       [&](const Answer& a) {
         ASSERT_EQ(a.body["members"].size(), 2u);
         EXPECT_EQ(a.body["members"][0]["email"], "owner@example.com");
         // The caller is the member, so the second entry is marked, not the owner's.
         EXPECT_EQ(a.body["members"][1]["you"], true);
       }},
      {"GET",
       "/api/b/{budget}/review/count",
       "member",
       nullptr,
       {"count"},
       [](const Answer& a) { EXPECT_EQ(a.body["count"], 0); }},
      {"GET",
       "/api/b/{budget}/jobs",
       "member",
       nullptr,
       {"working"},
       [](const Answer& a) { EXPECT_EQ(a.body["working"], false); }},
      {"GET",
       "/api/b/{budget}/planned",
       "member",
       nullptr,
       {"planned"},
       [&](const Answer& a) {
         // Only the fixture's item so far; the row that adds "Rent" comes later.
         ASSERT_EQ(a.body["planned"].size(), 1u);
         EXPECT_EQ(a.body["planned"][0]["id"], planned);
         EXPECT_EQ(a.body["planned"][0]["name"], "Window cleaner");
       }},
      {"GET",
       "/api/b/{budget}/planned/due",
       "member",
       nullptr,
       {"due", "today"},
       [](const Answer& a) {
         // Only the shape is checked, so the row holds on whatever date it runs.
         EXPECT_TRUE(a.body["due"].is_array());
         EXPECT_EQ(a.body["today"].get<std::string>().size(), 10u);
       }},
      {"POST",
       "/api/b/{budget}/planned",
       "owner",
       {{"name", "Rent"},
        {"amount", -95000},
        {"category_id", nullptr},
        {"account_id", nullptr},
        {"match", "HOMELET"},
        {"tolerance_pct", 0},
        {"active", true},
        {"schedule",
         {{"freq", "monthly"},
          {"start", "2025-01-01"},
          {"end", nullptr},
          {"day", 1},
          {"last_working", false},
          {"shift", "after"}}}},
       {"id"},
       [&](const Answer& a) {
         // The owner writes and the member reads back, so the item is shown to be stored in the
         // budget they share.
         json item = with_id(get(b("/planned"), member)["planned"], id_of(a));
         EXPECT_EQ(item["name"], "Rent");
         EXPECT_EQ(item["amount"], -95000);
         EXPECT_EQ(item["match"], "HOMELET");
       }},
      {"PATCH",
       "/api/b/{budget}/planned/{id}",
       "owner",
       {{"active", false}},
       {},
       [&](const Answer&) {
         EXPECT_EQ(with_id(get(b("/planned"), member)["planned"], planned)["active"], false);
       }},
      {"GET",
       "/api/b/{budget}/accounts",
       "member",
       nullptr,
       {"accounts"},
       [&](const Answer& a) {
         // The fixture's account and the spare one; "Card" is added by the next row.
         ASSERT_EQ(a.body["accounts"].size(), 2u);
         json current = with_id(a.body["accounts"], account);
         EXPECT_EQ(current["name"], "Current");
         EXPECT_EQ(current["bank"], "Bank");
         EXPECT_EQ(current["balance"], 10000 - 4200);
         EXPECT_EQ(current["count"], 1);
         EXPECT_EQ(current["last_date"], "2025-01-05");
         EXPECT_EQ(current["opening_date"], "2025-01-01");
         EXPECT_EQ(current["archived"], false);
         EXPECT_EQ(with_id(a.body["accounts"], spare)["kind"], "cash");
       }},
      {"POST",
       "/api/b/{budget}/accounts",
       "owner",
       {{"name", "Card"},
        {"kind", "credit"},
        {"bank", ""},
        {"opening_pence", -50000},
        {"opening_date", "2025-01-01"}},
       {"id"},
       [&](const Answer& a) {
         json card = with_id(get(b("/accounts"), member)["accounts"], id_of(a));
         EXPECT_EQ(card["name"], "Card");
         EXPECT_EQ(card["kind"], "credit");
         EXPECT_EQ(card["opening_pence"], -50000);
         // With no transactions the balance is the opening amount, and a credit account may start
         // below zero.
         EXPECT_EQ(card["balance"], -50000);
         EXPECT_EQ(card["count"], 0);
       }},
      {"PATCH",
       "/api/b/{budget}/accounts/{id}",
       "owner",
       {{"bank", "New bank"}},
       {},
       [&](const Answer&) {
         json current = with_id(get(b("/accounts"), member)["accounts"], account);
         EXPECT_EQ(current["bank"], "New bank");
         // Only the bank was sent, so the name must be left as it was.
         EXPECT_EQ(current["name"], "Current");
       }},
      {"GET",
       "/api/b/{budget}/categories",
       "member",
       nullptr,
       {"categories", "groups"},
       [&](const Answer& a) {
         // The whole list is compared, so this row must stay above the one that adds "Fun".
         EXPECT_EQ(a.body["groups"], (json::array({{{"id", group}, {"name", "Bills"}}})));
         json energy = with_id(a.body["categories"], category);
         EXPECT_EQ(energy["name"], "Energy");
         EXPECT_EQ(energy["group_id"], group);
         EXPECT_EQ(energy["protected"], true);
         EXPECT_EQ(energy["priority"], 300);
       }},
      {"POST",
       "/api/b/{budget}/categories",
       "owner",
       {{"name", "Eating out"},
        {"group_id", nullptr},
        {"kind", "expense"},
        {"flexible", true},
        {"protected", false},
        {"priority", 40}},
       {"id"},
       [&](const Answer& a) {
         json added = with_id(get(b("/categories"), member)["categories"], id_of(a));
         EXPECT_EQ(added["name"], "Eating out");
         // A category may stand outside any group, and it is answered as null rather than left
         // out.
         EXPECT_TRUE(added["group_id"].is_null());
         EXPECT_EQ(added["flexible"], true);
         EXPECT_EQ(added["priority"], 40);
       }},
      {"PATCH",
       "/api/b/{budget}/categories/{id}",
       "owner",
       {{"name", "Gas and electric"}},
       {},
       [&](const Answer&) {
         json energy = with_id(get(b("/categories"), member)["categories"], category);
         EXPECT_EQ(energy["name"], "Gas and electric");
         EXPECT_EQ(energy["protected"], true);
       }},
      {"POST",
       "/api/b/{budget}/groups",
       "owner",
       {{"name", "Fun"}},
       {"id"},
       [&](const Answer& a) {
         // The categories answer carries the groups as well, so they are read back from there.
         EXPECT_EQ(with_id(get(b("/categories"), member)["groups"], id_of(a))["name"], "Fun");
       }},
      {"PATCH",
       "/api/b/{budget}/groups/{id}",
       "owner",
       {{"name", "Household bills"}},
       {},
       [&](const Answer&) {
         EXPECT_EQ(with_id(get(b("/categories"), member)["groups"], group)["name"],
                   "Household bills");
       }},
      {"GET",
       "/api/b/{budget}/month/{month}",
       "member",
       nullptr,
       {"from", "to", "previous", "next", "totals", "categories"},
       [](const Answer& a) {
         // The settings row before this one moved the month's first day to the 25th.
         EXPECT_EQ(a.body["from"], "2025-01-25");
         // A month runs from its own 25th to the day before the next one starts, so 2025-01 covers
         // 25 January to 24 February. The previous month also shows the step back over the year's
         // end.
         EXPECT_EQ(a.body["to"], "2025-02-24");
         EXPECT_EQ(a.body["previous"], "2024-12");
         EXPECT_EQ(a.body["next"], "2025-02");
       }},
      {"PUT",
       "/api/b/{budget}/month/{month}/{category}",
       "owner",
       {{"amount", 2500}},
       {},
       [&](const Answer&) {
         json lines = get(b("/month/2025-01"), member)["categories"];
         // Without this flag a missing category would pass, since the comparison inside the loop
         // would never run.
         bool found = false;
         for (const auto& line : lines) {
           if (line["category_id"] == category) {
             found = true;
             EXPECT_EQ(line["budgeted"], 2500);
           }
         }
         EXPECT_TRUE(found);
       }},
      {"GET",
       "/api/b/{budget}/forecast",
       "member",
       nullptr,
       {"start_balance", "month_ends", "lowest", "days", "accounts", "account_names", "to"},
       [&](const Answer& a) {
         json accounts = get(b("/accounts"), member)["accounts"];
         // Compared with the accounts route instead of a fixed number: the two must agree on the
         // balance whatever the rows above have done.
         EXPECT_EQ(with_id(a.body["accounts"], account)["balance"],
                   with_id(accounts, account)["balance"]);
         EXPECT_EQ(a.body["account_names"][account], "Current");
         EXPECT_EQ(a.body["month_ends"].size(), 3u);  // three months unless asked otherwise
       }},
      {"GET",
       "/api/b/{budget}/home",
       "member",
       nullptr,
       {"empty", "setup", "totals", "alerts", "top", "accounts"},
       [&](const Answer& a) {
         EXPECT_EQ(a.body["empty"], false);
         // The home page's figure must match the one the review count route gives.
         EXPECT_EQ(a.body["review"], get(b("/review/count"), member)["count"]);
       }},
      {"GET",
       "/api/b/{budget}/month/{month}/suggest",
       "member",
       nullptr,
       {"suggestions"},
       [](const Answer& a) { EXPECT_TRUE(a.body["suggestions"].is_array()); }},
      {"GET",
       "/api/b/{budget}/transactions",
       "member",
       nullptr,
       {"transactions", "total", "sum"},
       [&](const Answer& a) {
         // Only the fixture's transaction; the next row adds the refund, after which total and sum
         // would differ.
         EXPECT_EQ(a.body["total"], 1);
         EXPECT_EQ(a.body["sum"], -4200);
         ASSERT_EQ(a.body["transactions"].size(), 1u);
         EXPECT_EQ(a.body["transactions"][0]["id"], transaction);
         EXPECT_EQ(a.body["transactions"][0]["payee"], "Octopus");
       }},
      {"POST",
       "/api/b/{budget}/transactions",
       "member",
       {{"account_id", account},
        {"date", "2025-01-06"},
        {"amount", 1500},
        {"payee", "Refund"},
        {"category_id", nullptr},
        {"memo", "by hand"}},
       {"id"},
       [&](const Answer& a) {
         json t = get(b("/transactions/" + id_of(a)), member)["transaction"];
         EXPECT_EQ(t["account_id"], account);
         EXPECT_EQ(t["date"], "2025-01-06");
         EXPECT_EQ(t["amount"], 1500);
         EXPECT_EQ(t["payee"], "Refund");
         EXPECT_EQ(t["memo"], "by hand");
         // Not sent by the caller: the service marks a transaction entered through this route
         // itself.
         EXPECT_EQ(t["source"], "manual");
         EXPECT_TRUE(t["category_id"].is_null());
       }},
      {"GET",
       "/api/b/{budget}/transactions/{id}",
       "member",
       nullptr,
       {"transaction", "changes"},
       [&](const Answer& a) {
         EXPECT_EQ(a.body["transaction"]["id"], transaction);
         EXPECT_EQ(a.body["transaction"]["amount"], -4200);
         EXPECT_EQ(a.body["transaction"]["date"], "2025-01-05");
         // Read before the PATCH row below, while the fixture's transaction is still as it was
         // created.
         EXPECT_EQ(a.body["changes"], json::array());
         // A transaction that isn't part of a transfer has no such key at all, not a null one.
         EXPECT_FALSE(a.body.contains("transfer_pair"));
       }},
      {"PATCH",
       "/api/b/{budget}/transactions/{id}",
       "member",
       {{"memo", "a note"}},
       {"learned"},
       [&](const Answer& a) {
         // Changing only the memo teaches the service nothing about categories.
         EXPECT_EQ(a.body["learned"], false);
         EXPECT_EQ(get(b("/transactions/" + transaction), member)["transaction"]["memo"], "a note");
       }},
      {"GET",
       "/api/b/{budget}/export.csv",
       "member",
       nullptr,
       {},
       [&](const Answer& a) {
         std::string type;
         for (const auto& [name, value] : a.headers) {
           if (name == "Content-Type") type = value;
         }
         // rfind() from position 0 tests for a prefix, so parameters after the type, such as a
         // charset, are allowed.
         EXPECT_EQ(type.rfind("text/csv", 0), 0u) << type;
         EXPECT_EQ(a.raw.rfind("Date,Account,Amount,", 0), 0u);
         // Amounts are stored in pence and written in pounds: -4200 becomes -42.00. The account is
         // still "Current", as the PATCH row changed only its bank.
         EXPECT_NE(a.raw.find("2025-01-05,Current,-42.00,Octopus,"), std::string::npos) << a.raw;
       }},
      {"GET",
       "/api/sessions",
       "member",
       nullptr,
       {},
       [&](const Answer& a) {
         ASSERT_TRUE(a.body.is_array());
         // The sign-in row further up opened its session for another user, so the member still has
         // just one.
         ASSERT_EQ(a.body.size(), 1u);
         EXPECT_EQ(a.body[0]["current"], true);
         EXPECT_EQ(a.body[0]["label"], "Command line");
         EXPECT_FALSE(a.body[0].value("last_used", "").empty());
       }},
      // Last: these remove what earlier rows use.
      {"DELETE",
       "/api/b/{budget}/planned/{id}",
       "owner",
       nullptr,
       {},
       [&](const Answer&) {
         EXPECT_TRUE(with_id(get(b("/planned"), member)["planned"], planned).is_null());
       }},
      {"DELETE",
       "/api/b/{budget}/transactions/{id}",
       "member",
       nullptr,
       {},
       [&](const Answer&) {
         // Called through svc because get() expects status 200.
         EXPECT_EQ(svc.call("GET", b("/transactions/" + transaction), member).status, 404);
       }},
      {"DELETE",
       "/api/b/{budget}/categories/{id}",
       "owner",
       nullptr,
       {"archived"},
       [&](const Answer& a) {
         // No transaction was ever given this category, the refund included, so it is removed
         // outright. The amount budgeted for it above doesn't keep it.
         EXPECT_EQ(a.body["archived"], false);
         EXPECT_TRUE(with_id(get(b("/categories"), member)["categories"], category).is_null());
       }},
      {"POST",
       "/auth/logout",
       "member",
       nullptr,
       {"redirect"},
       [&](const Answer& a) {
         EXPECT_EQ(a.body["redirect"], "/");
         // Logging out ends the member's session, so no row that calls or checks as the member may
         // follow this one.
         EXPECT_EQ(svc.call("GET", "/api/me", member).status, 401);
       }},
  };
  std::set<std::string> covered;
  for (const auto& row : table) {
    SCOPED_TRACE(row.method + " " + row.pattern);
    // Any other value, such as the empty one in the public rows, means a call without a token.
    std::string token = row.who == "owner" ? owner : row.who == "member" ? member : "";
    std::optional<json> body;
    if (!row.body.is_null()) body = row.body;
    Answer answer = svc.call(row.method, path_for(row.pattern), token, body);
    EXPECT_EQ(answer.status, 200) << answer.raw;
    for (const auto& field : row.fields) EXPECT_TRUE(answer.body.contains(field)) << field;
    // Calling an empty std::function would throw, so a row without a check stops the test here
    // with a clear failure.
    ASSERT_TRUE(row.check);
    row.check(answer);
    covered.insert(row.method + " " + row.pattern);
  }
  // The routes that need a state of their own are exercised in their own tests.
  std::set<std::string> elsewhere = {"GET /auth/login",
                                     "GET /auth/signup",
                                     "GET /auth/callback",
                                     "DELETE /api/sessions/{id}",
                                     "POST /api/b/{budget}/setup",
                                     "DELETE /api/b/{budget}/accounts/{id}"};
  // Keys are compared as text, so an entry must spell the method and pattern just as the route
  // table does, placeholder names included.
  elsewhere.insert({"GET /api/b/{budget}/imports", "POST /api/b/{budget}/imports",
                    "GET /api/b/{budget}/imports/{id}", "POST /api/b/{budget}/imports/{id}/mapping",
                    "POST /api/b/{budget}/imports/{id}/accept",
                    "POST /api/b/{budget}/imports/{id}/discard",
                    "POST /api/b/{budget}/imports/{id}/undo",
                    "POST /api/b/{budget}/imports/{id}/columns"});  // import_routes_test
  elsewhere.insert({"GET /api/b/{budget}/review", "POST /api/b/{budget}/review/approve-all",
                    "GET /api/b/{budget}/changes", "POST /api/b/{budget}/changes/{id}/approve",
                    "POST /api/b/{budget}/changes/{id}/reject",
                    "POST /api/b/{budget}/changes/{id}/undo"});  // ai/review_routes_test
  elsewhere.insert({"GET /api/b/{budget}/rules", "POST /api/b/{budget}/rules",
                    "PATCH /api/b/{budget}/rules/{id}", "DELETE /api/b/{budget}/rules/{id}",
                    "POST /api/b/{budget}/rules/{id}/apply"});  // rule_calls_test
  elsewhere.insert({"PATCH /api/b/{budget}/members/{user}", "DELETE /api/b/{budget}/members/{user}",
                    "POST /api/b/{budget}/leave", "GET /api/b/{budget}/invitations",
                    "POST /api/b/{budget}/invitations", "DELETE /api/b/{budget}/invitations/{id}",
                    "POST /api/invitations/look",
                    "POST /api/invitations/accept"});  // people/invitations_test
  elsewhere.insert({"GET /people", "GET /join", "GET /people/people.js", "GET /people/join.js",
                    "GET /people/page.js", "GET /people/page.css"});  // people/pages/..._test
  elsewhere.insert("GET /api/b/{budget}/budget-file");  // budget_file/ round trip and access
  for (const auto& route : routes()) {
    std::string key = route.method + " " + route.pattern;
    // Where a newly added route shows up: give it a row above, or an entry in elsewhere once a
    // test of its own covers it.
    EXPECT_TRUE(covered.count(key) || elsewhere.count(key)) << "no happy path for " << key;
  }
}

TEST_F(RoutesTest, SetUpWithTheStarterSetGivesGroupsAndCategoriesOfEveryKind) {
  // A new user's personal budget is used, because SetUp has already set up the shared one without
  // the starter set.
  std::string token = svc.add_user("new@example.com", "New Person");
  std::string personal = svc.personal_budget(token);
  std::string base = "/api/b/" + personal;
  Answer before = svc.call("GET", base, token);
  EXPECT_EQ(before.body["terms"], false);
  EXPECT_EQ(before.body["set_up"], false);
  ASSERT_EQ(svc.call("POST", base + "/terms", token, json{{"accept", true}}).status, 200);
  ASSERT_EQ(
      svc.call("POST", base + "/setup", token, json{{"month_start", 25}, {"starter", true}}).status,
      200);
  Answer after = svc.call("GET", base, token);
  EXPECT_EQ(after.body["set_up"], true);
  EXPECT_EQ(after.body["settings"]["month_start"], 25);
  Answer lists = svc.call("GET", base + "/categories", token);
  // A lower bound, so the starter set can grow without breaking the test.
  EXPECT_GE(lists.body["groups"].size(), 5u);
  bool flexible = false, is_protected = false, income = false;
  for (const auto& c : lists.body["categories"]) {
    flexible = flexible || c["flexible"] == true;
    is_protected = is_protected || c["protected"] == true;
    income = income || c["kind"] == "income";
    // The two flags exclude each other, so the starter set may hold no category with both.
    EXPECT_FALSE(c["flexible"] == true && c["protected"] == true) << c["name"];
  }
  EXPECT_TRUE(flexible && is_protected && income);
  // A second set-up would add the set again; it is refused.
  EXPECT_EQ(
      svc.call("POST", base + "/setup", token, json{{"month_start", 1}, {"starter", true}}).status,
      409);
}

TEST_F(RoutesTest, AccountsAnswerBalanceCountAndLatestDateFromTheirTransactions) {
  svc.call("POST", b("/transactions"), member,
           json{{"account_id", account}, {"date", "2025-02-01"}, {"amount", 250000}});
  // On the opening date: already inside the opening balance.
  svc.call("POST", b("/transactions"), member,
           json{{"account_id", account}, {"date", "2025-01-01"}, {"amount", -999}});
  Answer list = svc.call("GET", b("/accounts"), member);
  ASSERT_EQ(list.body["accounts"].size(), 1u);
  const json& a = list.body["accounts"][0];
  // The -999 dated on the opening day is left out: 10000 - 4200 + 250000 = 255800.
  EXPECT_EQ(a["balance"], 10000 - 4200 + 250000);
  // The count takes in all three transactions, including the one the balance leaves out.
  EXPECT_EQ(a["count"], 3);
  EXPECT_EQ(a["last_date"], "2025-02-01");
  // An account with transactions is archived, not deleted.
  EXPECT_EQ(svc.call("DELETE", b("/accounts/" + account), owner).status, 409);
  std::string empty = svc.call("POST", b("/accounts"), owner, json{{"name", "Empty"}}).body["id"];
  Answer fresh = svc.call("GET", b("/accounts"), owner);
  // The new account comes second in the list. Without transactions it has no last_date key at all,
  // rather than a null one.
  EXPECT_FALSE(fresh.body["accounts"][1].contains("last_date"));
  EXPECT_EQ(svc.call("DELETE", b("/accounts/" + empty), owner).status, 200);
  EXPECT_EQ(svc.call("GET", b("/accounts"), owner).body["accounts"].size(), 1u);
}

TEST_F(RoutesTest, RemovingACategoryWithTransactionsArchivesIt) {
  // Gives the category its first transaction, which is what makes the DELETE below archive it.
  svc.call("PATCH", b("/transactions/" + transaction), member, json{{"category_id", category}});
  Answer removed = svc.call("DELETE", b("/categories/" + category), owner);
  EXPECT_EQ(removed.body["archived"], true);
  Answer lists = svc.call("GET", b("/categories"), owner);
  // An archived category stays in the list, marked as such.
  ASSERT_EQ(lists.body["categories"].size(), 1u);
  EXPECT_EQ(lists.body["categories"][0]["archived"], true);
  std::string unused =
      svc.call("POST", b("/categories"), owner, json{{"name", "Unused"}}).body["id"];
  EXPECT_EQ(svc.call("DELETE", b("/categories/" + unused), owner).body["archived"], false);
  // The unused category is gone; the one left is the archived one.
  EXPECT_EQ(svc.call("GET", b("/categories"), owner).body["categories"].size(), 1u);
}

TEST_F(RoutesTest, MembersListMarksTheCallerAndRoles) {
  Answer answer = svc.call("GET", b("/members"), member);
  // The owner comes first and the member second, which the index checks below rely on.
  ASSERT_EQ(answer.body["members"].size(), 2u);
  EXPECT_EQ(answer.body["members"][0]["email"], "owner@example.com");
  EXPECT_EQ(answer.body["members"][0]["role"], "owner");
  EXPECT_EQ(answer.body["members"][0]["you"], false);
  EXPECT_EQ(answer.body["members"][1]["you"], true);
  EXPECT_EQ(answer.body["members"][1]["name"], "Mo Member");
  Answer budget_for_member = svc.call("GET", b(""), member);
  EXPECT_EQ(budget_for_member.body["can_manage"], false);
  EXPECT_EQ(budget_for_member.body["role"], "member");
}

TEST_F(RoutesTest, UnknownAddressesAndMethodsAnswerJsonErrors) {
  // An address under /api/ is never answered with the client's page, so an unknown one gives 404.
  EXPECT_EQ(svc.call("GET", "/api/nothing", owner).status, 404);
  // The address exists for another method, so match_route() reports it as known and the answer is
  // 405 instead of 404.
  EXPECT_EQ(svc.call("PUT", "/api/me", owner, json::object()).status, 405);
  // Nobody has a budget with this id, so it is 404; a budget that exists but is closed to the
  // caller gives 403.
  EXPECT_EQ(svc.call("GET", "/api/b/b_unknown", owner).status, 404);
  EXPECT_EQ(svc.call("GET", b("/transactions/t_unknown"), owner).status, 404);
  // The owner calls, so the role check passes and the 404 comes from the missing record.
  EXPECT_EQ(svc.call("PATCH", b("/accounts/a_unknown"), owner, json{{"name", "x"}}).status, 404);
  EXPECT_EQ(svc.call("DELETE", b("/categories/c_unknown"), owner).status, 404);
  EXPECT_EQ(svc.call("PATCH", b("/groups/g_unknown"), owner, json{{"name", "x"}}).status, 404);
  // Another budget's records are unknown here, not reachable through this budget.
  std::string own = svc.personal_budget(outsider);
  std::string theirs =
      svc.call("POST", "/api/b/" + own + "/accounts", outsider, json{{"name", "Theirs"}})
          .body["id"];
  // This id is real but belongs to the outsider's budget. It gets the same 404 as an invented one,
  // so the answer doesn't reveal that the record exists elsewhere.
  EXPECT_EQ(svc.call("PATCH", b("/accounts/" + theirs), owner, json{{"name", "Mine"}}).status, 404);
}

}  // namespace
}  // namespace tarvel
