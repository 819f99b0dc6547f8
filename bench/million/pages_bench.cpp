// Every call the budget's pages make, on a budget of a million transactions, each against the
// least SQL that returns the same rows (run on the same database in the same run), printed as
// ratios; then the database's size a transaction and the cost of one hand-entered transaction
// against the same one on a budget of a thousand.
//
//   million_pages_bench [database [transactions]]
// With a database path, a file already there is reused (with its .json beside it), and a new
// one is kept for the next run; without one, a fresh database is made and removed at the end.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "million/million_budget.h"
#include "million/sql_floor.h"
#include "server.h"
#include "store/db.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using tarvel::bench::SqlFloor;
// An odd count, so median_ms picks a true middle: the eighth of fifteen sorted times. With the two
// warming calls of measure(), each measured call is made 17 times.
constexpr int kRounds = 15;

// Takes its samples by value because it sorts them. It needs at least one sample; of an even
// number it would answer the upper of the two middle ones.
double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Calls f twice untimed, then times each round on the steady clock, which a change of the system
// time does not move. Whatever f writes is written rounds + 2 times, the untimed calls included.
double measure(int rounds, const std::function<void()>& f) {
  for (int i = 0; i < 2; ++i) f();  // warm the caches
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    f();
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return median_ms(samples);
}

httplib::Headers auth(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// Sends one request and answers its parsed body, or a null JSON value where the answer is not
// marked as JSON. Any status but 200 ends the program, so callers read fields of the answer
// without looking at the status themselves.
json call(int port, const std::string& token, const std::string& method, const std::string& path,
          const json& body = nullptr) {
  // A new connection for each call: on a kept-alive one, small answers wait for the client's
  // delayed acknowledgement, which would hide what is measured.
  httplib::Client http("127.0.0.1", port);
  // In seconds: a slow answer on the big budget is waited for and measured.
  http.set_read_timeout(300);
  // Every method other than GET goes out as a POST. The body is left out of a GET.
  auto result = method == "GET" ? http.Get(path, auth(token))
                                : http.Post(path, auth(token), body.dump(), "application/json");
  // The result is empty when no answer came at all; the message then gives the transport's error,
  // and otherwise the body the service answered with.
  if (!result || result->status != 200) {
    std::fprintf(stderr, "%s %s failed: %s\n", method.c_str(), path.c_str(),
                 result ? result->body.c_str() : httplib::to_string(result.error()).c_str());
    std::exit(1);
  }
  if (result->get_header_value("Content-Type").find("json") == std::string::npos) return {};
  return json::parse(result->body);
}

// A person signed in on this machine, their new budget, and a million transactions in it.
json build(int port, tarvel::Db& db, std::int64_t transactions) {
  // There is no token yet for this first call, so its header has nothing after "Bearer". The token
  // it answers with is used by the two household calls, and stored for all later ones.
  std::string token = call(port, "", "POST", "/api/auth/app", {{"as", "dev"}})["token"];
  std::string budget = call(port, token, "POST", "/api/households", {{"name", "Home"}})["id"];
  // The whole budget is written in one transaction, its pages held in memory until the commit.
  db.exec_fixed("PRAGMA cache_size = -1048576");
  // The negative cache size set above counts KiB, so it allows 1 GiB. The clock starts after the
  // sign-in and the household call, and times the filling alone.
  auto start = Clock::now();
  auto made = tarvel::bench::make_million_budget(db, budget, transactions);
  std::fprintf(stderr, "made %lld transactions and %lld log entries in %.0f s\n",
               static_cast<long long>(made.transactions), static_cast<long long>(made.changes),
               std::chrono::duration<double>(Clock::now() - start).count());
  // A small household beside it, for the cost of one typed-in transaction against budget size.
  std::string small = call(port, token, "POST", "/api/households", {{"name", "Small"}})["id"];
  // The same generator fills the small household, so the two budgets differ in size rather than in
  // how their rows were made.
  auto few = tarvel::bench::make_million_budget(db, small, 1000);
  // These names are the keys main() reads. They are also what the .json file holds, so a later run
  // on a kept database can use the same token and ask for the same account, category and
  // transaction.
  return {{"token", token},
          {"budget", budget},
          {"account", made.account_id},
          {"category", made.category_id},
          {"transaction", made.transaction_id},
          {"small_budget", small},
          {"small_account", few.account_id}};
}

}  // namespace

// Starts the service on a thread of its own, waits until it answers, then makes the fixture or
// reads it back. After that each page call is timed next to its plain SQL, and the typed-in
// transaction on both budgets. The service is stopped and joined before a temporary database is
// removed.
int main(int argc, char** argv) {
  using namespace tarvel;
  std::string dir;
  std::string db_path;
  // On a reused database this count adds no rows, but it is still printed and divides the bytes in
  // use. It has to be the count the file was made with: 200 MB in use is 200 bytes a transaction
  // at 1,000,000, but would read as 400 at 500,000.
  std::int64_t transactions = argc > 2 ? std::stoll(argv[2]) : 1000000;
  if (argc > 1) {
    db_path = argv[1];
  } else {
    // mkdtemp writes the chosen name over the six X's, so the pattern must be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/tarvel-million-XXXXXX";
    dir = mkdtemp(pattern);
    db_path = dir + "/budget.sqlite";
  }
  // Both files are needed. The database alone lacks the token and ids the calls below ask with, so
  // without the .json the budgets are built.
  bool reuse = std::filesystem::exists(db_path) && std::filesystem::exists(db_path + ".json");
  ServiceConfig config;
  // Port 0 lets the system choose a free port, which is known only once bind() has run.
  config.port = 0;
  config.db_path = db_path;
  config.local_sign_in = true;
  // The AI's worker would take turns with the calls measured here.
  config.ai = false;
  Service service(config);
  service.bind();
  // bind() comes before the thread starts, so the port is settled when it is read on the next
  // line.
  std::thread server([&] { service.run(); });
  int port = service.port();
  // A database of an older schema is upgraded while the service answers "upgrading" (503):
  // what is measured is the upgraded one.
  for (auto start = Clock::now();;) {
    httplib::Client http("127.0.0.1", port);
    auto answer = http.Get("/api/auth/me");
    // No token is sent, so even a refusal counts as ready: anything but 503 shows that the upgrade
    // is over. No answer at all is tried again.
    if (answer && answer->status != 503) break;
    if (Clock::now() - start > std::chrono::hours(1)) {
      std::fprintf(stderr, "the service did not finish upgrading the database\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  json fixture;
  std::int64_t used_bytes = 0;
  {
    // A handle of its own for filling and sizing, which ends with this block. The large cache set
    // in build() belongs to this connection and plays no part in the measurements.
    Db db(db_path);
    if (reuse) {
      std::ifstream in(db_path + ".json");
      fixture = json::parse(in);
    } else {
      fixture = build(port, db, transactions);
      // The temporary stream is flushed and closed at the end of this statement, so the file is
      // complete from here on.
      std::ofstream(db_path + ".json") << fixture.dump();
    }
    // Everything written is in the database file itself, for its size below.
    db.exec_fixed("PRAGMA wal_checkpoint(TRUNCATE)");
    // A reused database may have pages freed by a later schema, which only a VACUUM would give
    // back: the pages in use are what a database made afresh would hold.
    auto pages = db.prepare(
        "SELECT (p.page_count - f.freelist_count) * s.page_size "
        "FROM pragma_page_count p, pragma_freelist_count f, pragma_page_size s");
    pages.step();
    used_bytes = pages.integer(0);
  }
  std::string token = fixture["token"];
  std::string budget = fixture["budget"];
  std::string base = "/api/b/" + budget;
  std::string category = fixture["category"];
  std::string tx = fixture["transaction"];

  SqlFloor floor(db_path);
  // One column list for all the floor's transaction rows, so that changing what a row must contain
  // changes every such statement together.
  const std::string kTx =
      "id, account_id, date, amount, payee, description, memo, category_id, cat_source, "
      "cat_confidence, review, planned_id, planned_date, transfer_id, source, import_id";
  const std::string kChange = "id, kind, status, actor, confidence, at, target, target_id, data";
  // "tesco" is cut into its overlapping three-letter pieces, which the text index can look up. A
  // row may hold all three pieces in different words, so LIKE still checks for the whole word.
  // Without the index table, LIKE alone has to look through the budget's rows.
  const std::string search_floor =
      floor.has_table("transactions_text")
          ? "SELECT " + kTx +
                " FROM transactions WHERE rowid IN (SELECT rowid FROM transactions_text WHERE "
                "transactions_text MATCH '\"tes\" AND \"esc\" AND \"sco\"') AND budget_id = ?1 "
                "AND (payee LIKE '%tesco%' OR description LIKE '%tesco%') ORDER BY date DESC, "
                "rowid DESC LIMIT 200"
          : "SELECT " + kTx +
                " FROM transactions WHERE budget_id = ?1 AND (payee LIKE '%tesco%' OR "
                "description LIKE '%tesco%') ORDER BY date DESC, rowid DESC LIMIT 200";
  // Counts and sums every match, not just the 200 rows of the list, so its conditions must stay
  // the same as those of search_floor.
  const std::string search_count =
      floor.has_table("transactions_text")
          ? "SELECT COUNT(*), SUM(amount) FROM transactions WHERE rowid IN (SELECT rowid FROM "
            "transactions_text WHERE transactions_text MATCH '\"tes\" AND \"esc\" AND \"sco\"') "
            "AND budget_id = ?1 AND (payee LIKE '%tesco%' OR description LIKE '%tesco%')"
          : "SELECT COUNT(*), SUM(amount) FROM transactions WHERE budget_id = ?1 AND "
            "(payee LIKE '%tesco%' OR description LIKE '%tesco%')";
  const std::string need_category =
      "SELECT " + kTx +
      " FROM transactions WHERE budget_id = ?1 AND review = 'category' AND category_id IS NULL "
      "AND transfer_id IS NULL ORDER BY date DESC, rowid DESC LIMIT 500";
  // Dates are ISO text, which sorts in date order, so BETWEEN takes both the first and the last
  // day of June. Transfers are left out because they only move money between accounts.
  const std::string month_sums =
      "SELECT category_id, SUM(amount), COUNT(*) FROM transactions WHERE budget_id = ?1 AND date "
      "BETWEEN '2025-06-01' AND '2025-06-30' AND transfer_id IS NULL GROUP BY category_id";
  // SQLite takes a bare column beside a lone MAX() from the row that holds the maximum. With
  // amounts set in 2024-01 and 2025-03, June 2025 gets the one from 2025-03. A category whose
  // first amount is later than June has no row.
  const std::string amounts =
      "SELECT category_id, MAX(month), amount FROM month_amounts WHERE budget_id = ?1 AND "
      "month <= '2025-06' GROUP BY category_id";
  // Adds the opening amount to the sum kept in account_totals, so no balance needs a pass over the
  // transactions.
  const std::string balances =
      "SELECT a.id, a.name, a.opening_pence + t.amount_sum, t.transaction_count FROM accounts a "
      "JOIN account_totals t ON t.account_id = a.id WHERE a.budget_id = ?1";

  // One line of the printed table. The statements in floor are run one after another and timed as
  // a whole, so together they must read what the call at path needs.
  struct Page {
    const char* name;
    std::string path;
    std::vector<std::string> floor;
  };
  // Every statement shares one numbering: ?1 is the budget, ?2 the category and ?3 the
  // transaction. The table is printed in this order.
  std::vector<Page> pages = {
      {"me",
       "/api/me",
       {"SELECT u.id, u.email, u.name FROM users u JOIN members m ON m.user_id = u.id WHERE "
        "m.budget_id = ?1",
        "SELECT b.id, b.name, m.role FROM members m JOIN budgets b ON b.id = m.budget_id WHERE "
        "m.user_id = (SELECT user_id FROM members WHERE budget_id = ?1)"}},
      {"budget",
       base,
       {"SELECT * FROM budgets WHERE id = ?1",
        "SELECT COUNT(*) FROM ai_changes WHERE budget_id = ?1 AND status = 'proposed'"}},
      {"review count",
       base + "/review/count",
       {"SELECT COUNT(*) FROM ai_changes WHERE budget_id = ?1 AND status = 'proposed'",
        "SELECT COUNT(*) FROM transactions WHERE budget_id = ?1 AND review = 'category' AND "
        "category_id IS NULL AND transfer_id IS NULL"}},
      {"AI log (300)",
       base + "/changes?limit=300",
       {"SELECT " + kChange +
        " FROM ai_changes WHERE budget_id = ?1 ORDER BY at DESC, rowid DESC LIMIT 300"}},
      {"AI log, one kind (300)",
       base + "/changes?limit=300&kind=match",
       {"SELECT " + kChange +
        " FROM ai_changes WHERE budget_id = ?1 AND kind = 'match' ORDER BY at DESC, rowid DESC "
        "LIMIT 300"}},
      {"review list",
       base + "/review",
       {"SELECT " + kChange +
            " FROM ai_changes WHERE budget_id = ?1 AND status = 'proposed' ORDER BY at, rowid",
        "SELECT t.id, t.date, t.payee, t.amount FROM ai_changes c JOIN transactions t ON t.id = "
        "c.target_id WHERE c.budget_id = ?1 AND c.status = 'proposed'",
        need_category}},
      {"transactions, first page",
       base + "/transactions?limit=200&offset=0",
       {"SELECT " + kTx +
            " FROM transactions WHERE budget_id = ?1 ORDER BY date DESC, rowid DESC LIMIT 200",
        "SELECT SUM(transaction_count), SUM(amount_sum) FROM account_totals WHERE budget_id = "
        "?1"}},
      {"one category's transactions",
       base + "/transactions?category=" + category + "&limit=200&offset=0",
       {"SELECT " + kTx +
            " FROM transactions WHERE budget_id = ?1 AND category_id = ?2 ORDER BY date DESC, "
            "rowid DESC LIMIT 200",
        "SELECT COUNT(*), SUM(amount) FROM transactions WHERE budget_id = ?1 AND category_id = "
        "?2"}},
      {"search \"tesco\"",
       base + "/transactions?q=tesco&limit=200&offset=0",
       {search_floor, search_count}},
      {"transaction",
       base + "/transactions/" + tx,
       {"SELECT " + kTx + " FROM transactions WHERE id = ?3",
        "SELECT " + kChange +
            " FROM ai_changes WHERE budget_id = ?1 AND target = 'transaction' AND target_id = ?3 "
            "ORDER BY at, rowid"}},
      {"budget month", base + "/month/2025-06", {month_sums, amounts}},
      {"plan", base + "/planned", {"SELECT * FROM planned_items WHERE budget_id = ?1"}},
      {"plan due",
       base + "/planned/due",
       {"SELECT * FROM planned_items WHERE budget_id = ?1",
        "SELECT planned_id, planned_date, id, amount FROM transactions WHERE planned_id IN "
        "(SELECT id FROM planned_items WHERE budget_id = ?1) AND planned_date >= '2025-11-01'"}},
      {"home", base + "/home", {balances, month_sums, amounts}},
      {"forecast (3 months)", base + "/forecast?months=3", {balances, amounts}},
      {"accounts", base + "/accounts", {balances}},
      {"categories",
       base + "/categories",
       {"SELECT * FROM categories WHERE budget_id = ?1 ORDER BY position",
        "SELECT * FROM category_groups WHERE budget_id = ?1"}},
      {"rules", base + "/rules", {"SELECT * FROM rules WHERE budget_id = ?1"}},
      {"imports",
       base + "/imports",
       {"SELECT id, filename, account_id, kind, created_at, status, message, stats FROM "
        "statement_imports WHERE budget_id = ?1 ORDER BY created_at DESC, rowid DESC"}},
      {"jobs",
       base + "/jobs",
       {"SELECT * FROM jobs WHERE budget_id = ?1 AND status IN ('queued', 'running')"}},
  };

  {
    // The count itself is not used. Getting it walks a whole index or table, so that much of the
    // file has been read before the first measurement.
    std::size_t n = floor.run({"SELECT COUNT(*) FROM transactions"}, {});
    (void)n;
  }
  // The file's size includes free pages, while used_bytes leaves them out. Both are printed in
  // units of a million bytes.
  std::uintmax_t bytes = std::filesystem::file_size(db_path);
  std::printf(
      "%lld transactions, database %.1f MB (%.1f MB in use), %.0f bytes a transaction in use; "
      "median of %d\n",
      static_cast<long long>(transactions), static_cast<double>(bytes) / 1e6,
      static_cast<double>(used_bytes) / 1e6,
      static_cast<double>(used_bytes) / static_cast<double>(transactions), kRounds);
  std::printf("\n  %-32s %10s %10s %8s %10s\n", "page call", "ms", "floor ms", "ratio", "bytes");
  // The order fixes what ?1, ?2 and ?3 mean in the statements above.
  std::vector<std::string> params = {budget, category, tx};
  for (const auto& page : pages) {
    // Each round overwrites this, so the size printed is that of the last answer.
    std::size_t answered = 0;
    double ms = measure(kRounds, [&] {
      // Made inside the timed call, so the cost of connecting is part of the page's time but not
      // of the floor's.
      httplib::Client http("127.0.0.1", port);
      http.set_read_timeout(300);
      // The body is only measured, not parsed as call() would do, so no JSON reading by the client
      // adds to the time.
      auto result = http.Get(page.path, auth(token));
      if (!result || result->status != 200) {
        std::fprintf(stderr, "GET %s failed\n", page.path.c_str());
        std::exit(1);
      }
      answered = result->body.size();
    });
    // Run right after the page's own rounds and with as many of them. A page at 3.00 ms over a
    // floor of 1.50 ms prints a ratio of 2.00.
    double floor_ms = measure(kRounds, [&] { floor.run(page.floor, params); });
    std::printf("  %-32s %10.2f %10.2f %8.2f %10zu\n", page.name, ms, floor_ms, ms / floor_ms,
                answered);
  }

  // One transaction typed in, on the big budget and on the small one.
  auto typed_in = [&](const std::string& in_budget, const std::string& account) {
    // The two strings are copied into the returned function, since they arrive as temporaries
    // converted from the fixture. The port and token are taken by reference and live until main()
    // ends.
    return [&, in_budget, account] {
      // Each round stores one more transaction, so a run adds 17 to each of the two budgets, and a
      // kept database grows by that much.
      call(port, token, "POST", "/api/b/" + in_budget + "/transactions",
           {{"account_id", account},
            {"date", "2025-12-20"},
            {"amount", -1234},
            {"payee", "Corner shop"},
            {"category_id", nullptr},
            {"memo", ""}});
    };
  };
  double big_ms = measure(kRounds, typed_in(budget, fixture["account"]));
  double small_ms = measure(kRounds, typed_in(fixture["small_budget"], fixture["small_account"]));
  std::printf("\n  %-32s %10.2f %10.2f %8.2f\n", "add a transaction (1M vs 1k)", big_ms, small_ms,
              big_ms / small_ms);

  // stop() has to come before join(), which waits for run() to return. Only then are the files
  // removed, and only if this run made the directory: dir stays empty when a path was given.
  service.stop();
  server.join();
  if (!dir.empty()) std::filesystem::remove_all(dir);
  return 0;
}
