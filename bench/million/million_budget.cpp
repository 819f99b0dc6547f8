/*
 * Fills a database with one synthetic budget covering ten years, sized by the number of
 * transactions asked for. make_ledger() comes first, because the rows written later point at the
 * ids it returns. The main loop then spreads the transactions evenly over the years, with planned
 * payments, transfers and everyday spending sharing one row index, and writes change entries for
 * plan matches, transfer pairs and AI categories. Weekly summaries, rules and yearly amounts
 * follow, and everything is committed as one transaction before the rows are counted.
 */
#include "million/million_budget.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "base/crypto.h"
#include "store/change_data.h"

namespace tarvel::bench {

namespace {

using nlohmann::json;
using std::chrono::days;
using std::chrono::sys_days;

// kCategories is split evenly over kGroups, 15 each. The planned payments write that 15 out as %
// 15, so the two must change together.
constexpr int kAccounts = 10;
constexpr int kGroups = 20;
constexpr int kCategories = 300;
constexpr int kYears = 10;
constexpr int kFirstYear = 2016;

// The fixed YYYY-MM-DD width matters: later code cuts out the month and the day by position.
std::string date_text(sys_days day) {
  std::chrono::year_month_day d{day};
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return out;
}

// Turns a number of seconds after 06:00 into a UTC time on the given day. The largest value passed
// is 39999, which gives 17:06:39; from 64800 on the hour would reach 24.
std::string stamp(sys_days day, int second) {
  char out[32];
  std::snprintf(out, sizeof out, "%sT%02d:%02d:%02dZ", date_text(day).c_str(), 6 + second / 3600,
                (second / 60) % 60, second % 60);
  return out;
}

// Shops and payers as statements name them, with the group whose category they usually go in.
struct Payee {
  const char* name;
  const char* statement;
  // Index into kGroupNames and Ids::by_group. It must stay below the last group, whose by_group
  // entry is empty.
  int group;
};
// The order matters: the first 13 entries are the food shops and cafes (groups 0 and 1), and
// everyday spending draws from that stretch by position.
constexpr std::array<Payee, 48> kPayees = {{
    {"Tesco", "TESCO STORES", 0},
    {"Sainsbury's", "SAINSBURYS S/MKTS", 0},
    {"Aldi", "ALDI STORES", 0},
    {"Waitrose", "WAITROSE", 0},
    {"Lidl", "LIDL GB", 0},
    {"Co-op", "CO-OP GROUP FOOD", 0},
    {"M&S", "M&S SIMPLY FOOD", 0},
    {"Pret", "PRET A MANGER", 1},
    {"Greggs", "GREGGS PLC", 1},
    {"Costa", "COSTA COFFEE", 1},
    {"Starbucks", "STARBUCKS", 1},
    {"Deliveroo", "DELIVEROO.CO.UK", 1},
    {"Just Eat", "JUST EAT.CO.UK", 1},
    {"TfL", "TFL TRAVEL CH", 2},
    {"Trainline", "TRAINLINE.COM", 2},
    {"Shell", "SHELL SERVICE STN", 2},
    {"BP", "BP CONNECT", 2},
    {"Uber", "UBER *TRIP", 2},
    {"Amazon", "AMAZON.CO.UK MKTPLACE", 3},
    {"Argos", "ARGOS LTD", 3},
    {"John Lewis", "JOHN LEWIS", 3},
    {"IKEA", "IKEA LTD", 3},
    {"Boots", "BOOTS THE CHEMIST", 4},
    {"Superdrug", "SUPERDRUG STORES", 4},
    {"Lloyds Pharmacy", "LLOYDS PHARMACY", 4},
    {"Netflix", "NETFLIX.COM", 5},
    {"Spotify", "SPOTIFY UK", 5},
    {"Disney+", "DISNEY PLUS", 5},
    {"Cineworld", "CINEWORLD CINEMAS", 5},
    {"Octopus Energy", "OCTOPUS ENERGY", 6},
    {"Thames Water", "THAMES WATER", 6},
    {"BT", "BT GROUP PLC", 6},
    {"Council Tax", "LB CAMDEN CTAX", 6},
    {"Vodafone", "VODAFONE LTD", 7},
    {"EE", "EE LIMITED", 7},
    {"Aviva", "AVIVA INSURANCE", 8},
    {"Direct Line", "DIRECT LINE INS", 8},
    {"PureGym", "PUREGYM LTD", 9},
    {"Decathlon", "DECATHLON UK", 9},
    {"Waterstones", "WATERSTONES", 10},
    {"Apple", "APPLE.COM/BILL", 10},
    {"Screwfix", "SCREWFIX DIRECT", 11},
    {"B&Q", "B&Q 1234", 11},
    {"Pets at Home", "PETS AT HOME", 12},
    {"Nursery", "BRIGHT HORIZONS", 13},
    {"Oxfam", "OXFAM GB", 14},
    {"HMRC", "HMRC SELF ASSESS", 15},
    {"Post Office", "POST OFFICE COUNTER", 16},
}};
// The last name must be the income group, since make_ledger() gives out the income kind by
// position. Index 6, Bills, is used by number for the planned payments.
constexpr std::array<const char*, kGroups> kGroupNames = {
    "Food shopping", "Eating out", "Travel",    "Shopping", "Health",         "Entertainment",
    "Bills",         "Phones",     "Insurance", "Sport",    "Books and apps", "Home",
    "Pets",          "Children",   "Giving",    "Tax",      "Post",           "Holidays",
    "Savings",       "Income"};
// The salary has to come last, because the code recognises it by position. With 12 entries the due
// days, 1 + 2 * index, run from 1 to 23; a 16th entry would fall on day 31, which some months
// lack.
constexpr std::array<const char*, 12> kPlanned = {
    "Rent",    "Council Tax", "Octopus Energy", "Thames Water", "BT Broadband", "Vodafone",
    "Netflix", "Spotify",     "Car insurance",  "PureGym",      "Nursery",      "Salary"};
constexpr std::array<const char*, 6> kPlaces = {"LONDON", "LEEDS",  "BRISTOL",
                                                "YORK",   "OXFORD", "ONLINE"};

struct Ids {
  std::vector<std::string> accounts;
  std::vector<std::string> categories;  // all, expense first per group
  // One entry per group; the income group's stays empty, since its ids go to income instead.
  std::vector<std::vector<std::string>> by_group;
  std::vector<std::string> income;
};

Ids make_ledger(Db& db, const std::string& budget) {
  Ids ids;
  auto account = db.prepare(
      "INSERT INTO accounts (id, budget_id, name, kind, bank, opening_pence, opening_date, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?, '2015-12-31', '2016-01-01T09:00:00Z')");
  constexpr std::array<const char*, kAccounts> kNames = {
      "Current",   "Joint", "Bills", "Easy saver", "ISA",
      "Visa card", "Amex",  "Monzo", "Cash",       "Holiday card"};
  constexpr std::array<const char*, kAccounts> kKinds = {"current", "current", "current", "savings",
                                                         "savings", "credit",  "credit",  "current",
                                                         "cash",    "credit"};
  for (int a = 0; a < kAccounts; ++a) {
    ids.accounts.push_back(new_id("acc"));
    account.reset();
    account.bind(1, ids.accounts.back()).bind(2, budget).bind(3, kNames[a]).bind(4, kKinds[a]);
    account.bind(5, "Bank").bind(6, static_cast<std::int64_t>(100000 * (a + 1))).run();
  }
  auto group =
      db.prepare("INSERT INTO category_groups (id, budget_id, name, position) VALUES (?, ?, ?, ?)");
  auto category = db.prepare(
      "INSERT INTO categories (id, budget_id, group_id, name, kind, position) "
      "VALUES (?, ?, ?, ?, ?, ?)");
  int position = 0;
  for (int g = 0; g < kGroups; ++g) {
    std::string gid = new_id("grp");
    group.reset();
    group.bind(1, gid).bind(2, budget).bind(3, kGroupNames[g]).bind(4, g).run();
    ids.by_group.emplace_back();
    for (int c = 0; c < kCategories / kGroups; ++c) {
      std::string cid = new_id("cat");
      bool income = g == kGroups - 1;
      category.reset();
      category.bind(1, cid).bind(2, budget).bind(3, gid);
      category.bind(4, std::string(kGroupNames[g]).append(" ").append(std::to_string(c + 1)));
      category.bind(5, income ? "income" : "expense").bind(6, position++).run();
      ids.categories.push_back(cid);
      (income ? ids.income : ids.by_group.back()).push_back(cid);
    }
  }
  return ids;
}

}  // namespace

// count is the total of new transaction rows, planned payments and transfers included. With count
// 0 the loop is skipped, so the division by count never runs and transaction_id stays empty, while
// the ledger, plan, summaries, rules and amounts are still written.
MillionBudget make_million_budget(Db& db, const std::string& budget, std::int64_t count) {
  // The fixed seed gives the same sequence on every run, so adding, removing or reordering a
  // pick() changes the data generated after it.
  std::mt19937_64 random(7);
  auto pick = [&](std::uint64_t n) { return random() % n; };
  MillionBudget made;
  Transaction work(db);
  Ids ids = make_ledger(db, budget);
  made.account_id = ids.accounts[0];
  made.category_id = ids.by_group[0][0];

  // The plan: monthly bills and the salary, each paid from the bills account (the salary in).
  std::vector<std::string> planned;
  auto item = db.prepare(
      "INSERT INTO planned_items (id, budget_id, name, amount, schedule, category_id, account_id, "
      "match_text, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, '2016-01-01T09:00:00Z')");
  // Start days run from 2016-01-01 for the first item to 2016-01-23 for the salary, and bills cost
  // 1500 + 4000 * i, so item 2 takes 9500. The main loop works out the due day and amount again
  // with the same formulas; change both places together or the payments no longer fit their plan.
  for (std::size_t i = 0; i < kPlanned.size(); ++i) {
    planned.push_back(new_id("pl"));
    bool salary = i + 1 == kPlanned.size();
    json schedule = {
        {"freq", "monthly"},
        {"start", date_text(sys_days{std::chrono::year{kFirstYear} / std::chrono::January /
                                     static_cast<unsigned>(1 + i * 2)})},
        {"shift", "none"}};
    item.reset();
    item.bind(1, planned.back()).bind(2, budget).bind(3, kPlanned[i]);
    item.bind(4, salary ? std::int64_t{320000} : -static_cast<std::int64_t>(1500 + 4000 * i));
    item.bind(5, schedule.dump());
    item.bind(6, salary ? ids.income[0] : ids.by_group[6][i % 15]);
    item.bind(7, ids.accounts[2]).bind(8, kPlanned[i]).run();
  }

  // One statement a month for each account.
  auto statement = db.prepare(
      "INSERT INTO statement_imports (id, budget_id, account_id, filename, kind, status, "
      "created_at, stats) VALUES (?, ?, ?, ?, 'csv', 'done', ?, ?)");
  auto insert = db.prepare(
      "INSERT INTO transactions (id, budget_id, account_id, date, amount, payee, description, "
      "memo, category_id, cat_source, cat_confidence, review, planned_id, planned_date, "
      "transfer_id, source, import_id, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  auto change = db.prepare(
      "INSERT INTO ai_changes (id, budget_id, kind, status, actor, confidence, at, target, "
      "target_id, data) VALUES (?, ?, ?, ?, ?, ?, ?, 'transaction', ?, ?)");
  // Writes one change entry and counts it in made.changes; a missing confidence is stored as null.
  // The weekly summaries below bind the same prepared statement directly and do their own
  // counting.
  auto log = [&](const std::string& kind, const char* status, const char* actor,
                 std::optional<double> confidence, const std::string& at,
                 const std::string& target_id, const json& data) {
    change.reset();
    change.bind(1, new_id("ch")).bind(2, budget).bind(3, kind).bind(4, status).bind(5, actor);
    if (confidence) {
      change.bind(6, *confidence);
    } else {
      change.bind(6, nullptr);
    }
    change.bind(7, at).bind(8, target_id).bind(9, stored_change_data(kind, data).dump()).run();
    ++made.changes;
  };

  const sys_days first = std::chrono::year{kFirstYear} / std::chrono::January / 1;
  const sys_days end = std::chrono::year{kFirstYear + kYears} / std::chrono::January / 1;
  // 3653 days, as 2016, 2020 and 2024 are leap years.
  const auto span = (end - first).count();
  std::vector<std::string> month_imports(static_cast<std::size_t>(kAccounts));
  int statement_month = -1;
  std::int64_t last_month_paid = -1;
  const json no_category = {
      {"category_id", nullptr}, {"cat_source", ""}, {"cat_confidence", nullptr}, {"review", ""}};

  std::int64_t next_report = 100000;
  // i is the row number, not the pass number: the plan and transfer blocks move it on themselves
  // for the extra rows they insert.
  for (std::int64_t i = 0; i < count; ++i) {
    // Multiplying before dividing spreads the rows evenly: with count 1000000, row 500000 lands
    // 1826 days in, on 2020-12-31.
    sys_days day = first + days{i * span / count};
    std::chrono::year_month_day ymd{day};
    // Months since January 2016, so December 2020 is 4 * 12 + 12 - 1 = 59.
    int month = (static_cast<int>(ymd.year()) - kFirstYear) * 12 +
                static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    // The day never goes back from one pass to the next, so a month is opened once and
    // month_imports holds the ids of the current one. This has to run before the inserts below,
    // which bind those ids.
    if (month != statement_month) {
      statement_month = month;
      for (int a = 0; a < kAccounts; ++a) {
        auto& id = month_imports[static_cast<std::size_t>(a)];
        id = new_id("imp");
        statement.reset();
        statement.bind(1, id).bind(2, budget).bind(3, ids.accounts[static_cast<std::size_t>(a)]);
        statement.bind(4, "statement-" + date_text(day).substr(0, 7) + ".csv");
        statement.bind(5, stamp(day + days{31}, a));
        statement.bind(6, json{{"added", count / (kYears * 12 * kAccounts)}}.dump()).run();
      }
    }
    std::string date = date_text(day);
    std::string created = stamp(day + days{1 + pick(5)}, static_cast<int>(i % 40000));
    // The first three accounts are the busiest: 55% of the picks go straight to them, and so do 3
    // in 10 of the rest, about 68.5% in all.
    std::size_t a = static_cast<std::size_t>(pick(100) < 55 ? pick(3) : pick(kAccounts));
    bool manual = pick(100) < 8;

    // The plan's payments, once a month each, on their due day.
    if (month != last_month_paid && static_cast<unsigned>(ymd.day()) >= 24) {
      // The highest due day is 23, so waiting for day 24 keeps these rows from being dated after
      // the day the loop has reached. When count is so small that no pass falls on day 24 or
      // later, the month gets no payments.
      last_month_paid = month;
      // Checking i as well keeps the total exact when count is reached partway through a month's
      // payments.
      for (std::size_t p = 0; p < planned.size() && i < count; ++p, ++i) {
        bool salary = p + 1 == planned.size();
        sys_days due = std::chrono::year_month_day{ymd.year() / ymd.month() /
                                                   static_cast<unsigned>(1 + p * 2)};
        std::string id = new_id("tx");
        std::int64_t amount = salary ? 320000 : -static_cast<std::int64_t>(1500 + 4000 * p);
        std::string category = salary ? ids.income[0] : ids.by_group[6][p % 15];
        insert.reset();
        insert.bind(1, id).bind(2, budget).bind(3, ids.accounts[2]).bind(4, date_text(due));
        insert.bind(5, amount).bind(6, kPlanned[p]);
        insert.bind(7, std::string(salary ? "BANK GIRO CREDIT " : "DIRECT DEBIT ") + kPlanned[p]);
        insert.bind(8, "").bind(9, category).bind(10, "plan").bind(11, nullptr).bind(12, "");
        insert.bind(13, planned[p]).bind(14, date_text(due)).bind(15, nullptr);
        insert.bind(16, "import").bind(17, month_imports[2]).bind(18, created).run();
        log("match", "applied", "plan", 0.97, created, id,
            {{"summary", std::string("Paid ") + kPlanned[p] + ", due " + date_text(due)},
             {"before",
              {{"planned_id", nullptr},
               {"planned_date", nullptr},
               {"category_id", nullptr},
               {"cat_source", ""},
               {"cat_confidence", nullptr}}},
             {"after",
              {{"planned_id", planned[p]},
               {"planned_date", date_text(due)},
               {"category_id", category}}}});
        if (made.transaction_id.empty()) made.transaction_id = id;
      }
      if (i >= count) break;
    }

    // A transfer between two accounts: both sides, no category.
    if (pick(100) < 2 && i + 1 < count) {
      // The offset is 1 to 9, so the target is never the source: from account 3, a pick of 0 gives
      // 4 and a pick of 8 gives 12 % 10 = 2. The check on i + 1 above makes sure both sides fit
      // within count.
      std::size_t to = (a + 1 + pick(kAccounts - 1)) % kAccounts;
      std::int64_t amount = 1000 * static_cast<std::int64_t>(1 + pick(50));
      std::string transfer = new_id("tr");
      for (int side = 0; side < 2; ++side, ++i) {
        std::size_t acc = side == 0 ? a : to;
        std::string id = new_id("tx");
        insert.reset();
        insert.bind(1, id).bind(2, budget).bind(3, ids.accounts[acc]).bind(4, date);
        insert.bind(5, side == 0 ? -amount : amount).bind(6, "Transfer");
        insert.bind(7, std::string("TRANSFER REF ").append(std::to_string(100000 + pick(900000))));
        insert.bind(8, "").bind(9, nullptr).bind(10, "").bind(11, nullptr).bind(12, "");
        insert.bind(13, nullptr).bind(14, nullptr).bind(15, transfer).bind(16, "import");
        insert.bind(17, month_imports[acc]).bind(18, created).run();
        // One change entry stands for the pair, and it targets the incoming side.
        if (side == 1) {
          log("transfer", "applied", "ai", 0.99, created, id,
              {{"summary", std::string("Paired a transfer of ")
                               .append(std::to_string(amount / 100))
                               .append(".00")}});
        }
      }
      // The inner loop already moved i past both rows and continue adds one more, so one is taken
      // back.
      --i;
      continue;
    }

    // Everyday spending: the food shops and cafes come up more often (Tesco about one in 25).
    const Payee& payee = kPayees[pick(10) < 7 ? pick(kPayees.size()) : pick(13)];
    const auto& group = ids.by_group[static_cast<std::size_t>(payee.group)];
    // Two times in three this is the group's first category, otherwise a random one of its 15, so
    // the first gets about 69%.
    std::string category = group[pick(3) == 0 ? pick(group.size()) : 0];
    bool income = pick(100) == 0;
    // Income is 5000 to 204999. Spending is 50 to 6049, but one time in eight it is drawn from 50
    // to 60049, which gives some large purchases.
    std::int64_t amount = income
                              ? 5000 + static_cast<std::int64_t>(pick(200000))
                              : -static_cast<std::int64_t>(50 + pick(pick(8) == 0 ? 60000 : 6000));
    if (income) category = ids.income[pick(ids.income.size())];
    // A row dated 2020-12-31 may read CARD PAYMENT TO TESCO STORES LEEDS ON 31-12; manual rows
    // have no statement text.
    std::string description = manual ? ""
                                     : std::string("CARD PAYMENT TO ") + payee.statement + " " +
                                           kPlaces[pick(kPlaces.size())] + " ON " +
                                           date.substr(8, 2) + "-" + date.substr(5, 2);
    std::string id = new_id("tx");
    if (made.transaction_id.empty()) made.transaction_id = id;
    // Who chose the category: mostly the AI, then the rules, the person; a few wait for one.
    auto who = pick(1000);
    // Out of 1000 values, 700 go to the AI, 150 to rules, 145 to the user and 5 wait. The ranges
    // don't overlap, so a waiting row is never also proposed.
    bool ai = who < 700, rule = who >= 700 && who < 850, waiting = who >= 995;
    // With count 1000000 this covers AI rows from i = 999601 on.
    bool proposed = ai && i + 400 > count;  // the newest of the AI's guesses still wait
    double confidence = 0.8 + static_cast<double>(pick(200)) / 1000.0;
    insert.reset();
    insert.bind(1, id).bind(2, budget).bind(3, ids.accounts[a]).bind(4, date).bind(5, amount);
    insert.bind(6, payee.name).bind(7, description).bind(8, pick(30) == 0 ? "split with Sam" : "");
    // Neither kind has a category yet. The review text tells them apart, and for a proposed row
    // the chosen category is kept just in the change entry written below.
    if (waiting || proposed) {
      insert.bind(9, nullptr).bind(10, "").bind(11, nullptr);
      insert.bind(12, waiting ? "category" : "categorise");
    } else {
      insert.bind(9, category).bind(10, ai ? "ai" : rule ? "rule" : "user");
      if (ai) {
        insert.bind(11, confidence);
      } else {
        insert.bind(11, nullptr);
      }
      insert.bind(12, "");
    }
    insert.bind(13, nullptr).bind(14, nullptr).bind(15, nullptr);
    insert.bind(16, manual ? "manual" : "import");
    if (manual) {
      insert.bind(17, nullptr);
    } else {
      insert.bind(17, month_imports[a]);
    }
    insert.bind(18, created).run();
    if (ai) {
      json after = {{"category_id", category},
                    {"cat_source", "ai"},
                    {"cat_confidence", confidence},
                    {"review", ""}};
      log("categorise", proposed ? "proposed" : "applied", "ai", confidence, created, id,
          {{"summary", std::string("Put ") + payee.name + " in " + kGroupNames[payee.group] +
                           (proposed ? "?" : "")},
           {"before", no_category},
           {"after", after},
           {"reason", std::string(payee.name) + " is usually " + kGroupNames[payee.group] + "."}});
    }
    // The test is >= because the plan and transfer blocks can carry i past the exact mark.
    if (i >= next_report) {
      std::fprintf(stderr, "  %lld transactions\n", static_cast<long long>(i));
      next_report += 100000;
    }
  }

  // Weekly notes, learned rules and the months' amounts.
  for (int week = 0; week < kYears * 52; ++week) {
    sys_days day = first + days{7 * week};
    change.reset();
    change.bind(1, new_id("ch")).bind(2, budget).bind(3, "summary").bind(4, "applied");
    change.bind(5, "ai").bind(6, nullptr).bind(7, stamp(day, 0)).bind(8, "");
    change
        .bind(9, json{{"summary", "Your week: spending as usual."},
                      {"period", "week"},
                      {"key", date_text(day)}}
                     .dump())
        .run();
    ++made.changes;
  }
  auto rule = db.prepare(
      "INSERT INTO rules (id, budget_id, text, op, category_id, source, hits, created_at, "
      "updated_at) VALUES (?, ?, ?, 'contains', ?, ?, ?, '2016-02-01T09:00:00Z', "
      "'2016-02-01T09:00:00Z')");
  for (std::size_t p = 0; p < kPayees.size(); ++p) {
    rule.reset();
    // This is the same text that goes into the card descriptions, so it occurs in the payee's
    // imported rows, and the category bound next is the one its spending gets most often.
    rule.bind(1, new_id("rule")).bind(2, budget).bind(3, kPayees[p].statement);
    rule.bind(4, ids.by_group[static_cast<std::size_t>(kPayees[p].group)][0]);
    rule.bind(5, p % 3 == 0 ? "user" : "learned").bind(6, static_cast<std::int64_t>(pick(500)));
    rule.run();
  }
  auto amount = db.prepare(
      "INSERT INTO month_amounts (budget_id, category_id, month, amount, set_at) "
      "VALUES (?, ?, ?, ?, '2016-01-01T09:00:00Z')");
  // Amounts are set for January of each year: 300 categories over 10 years make 3000 rows, income
  // categories included.
  for (const auto& category : ids.categories) {
    for (int year = 0; year < kYears; ++year) {
      amount.reset();
      amount.bind(1, budget).bind(2, category);
      amount.bind(3, std::to_string(kFirstYear + year).append("-01"));
      amount.bind(4, static_cast<std::int64_t>(1000 * (1 + pick(50)))).run();
    }
  }
  work.commit();
  // The total is read from the table, so it also includes transactions the budget had before this
  // call.
  auto counted = db.prepare("SELECT COUNT(*) FROM transactions WHERE budget_id = ?");
  counted.bind(1, budget);
  counted.step();
  made.transactions = counted.integer(0);
  return made;
}

}  // namespace tarvel::bench
