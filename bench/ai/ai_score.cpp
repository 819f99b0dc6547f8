// Scores the categorising model on the labelled statements in data/ (made by
// make_dataset.mjs, which says how): it learns the year in train.csv in date order, then
// guesses each row of test.csv and learns it afterwards, as the service does when the user
// confirms. Prints accuracy on payees seen in the year, on payees new in the test months and
// met again, and on payees never seen (their first transaction); what share of each the AI
// would apply alone at the default threshold and how many of those are right; a plain word
// model on the same split for comparison; the calibration of the confidences; and the time of
// 10,000 guesses against 10,000 plain inserts.
//
//   build/bench/ai/ai_score [data folder]
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ai/model/categoriser.h"
#include "base/csv.h"
#include "store/db.h"
#include "store/migrations.h"

using tarvel::ai::Categoriser;
using tarvel::ai::CategoryInfo;
using tarvel::ai::TxText;
using Clock = std::chrono::steady_clock;

namespace {

// The threshold a new budget acts alone at.
constexpr double kDefaultThreshold = 0.8;

// The values index kSeenNames and the per-kind arrays in main, so the names must keep this order.
// kSeenKinds is the number of kinds.
enum Seen { kYear, kRecent, kNever, kSeenKinds };
constexpr const char* kSeenNames[] = {"seen", "recent", "never seen"};

// One labelled transaction: `tx` is what the models are shown, `category` the right answer they
// are marked against.
struct Row {
  TxText tx;
  std::string date, category;
  Seen seen = kYear;
};

// Reads the whole file as one text, because parse_csv works on text. A file that can't be opened
// reads as empty text.
std::vector<std::vector<std::string>> read_csv(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto rows = tarvel::parse_csv(ss.str());
  if (!rows.empty()) rows.erase(rows.begin());  // the header
  return rows;
}

std::vector<Row> read_rows(const std::string& path) {
  std::vector<Row> out;
  for (const auto& r : read_csv(path)) {
    // Skips short rows, such as a blank last line, before the six fields are read: date, account,
    // payee, description, amount, category.
    if (r.size() < 6) continue;
    Row row;
    row.date = r[0];
    row.tx.account = r[1];
    row.tx.payee = r[2];
    row.tx.description = r[3];
    // Throws when the field doesn't start with a number, and nothing here catches it, so bad data
    // ends the run.
    row.tx.amount = std::stoll(r[4]);
    // The day of the month, cut from the date: "2025-03-17" gives 17.
    row.tx.day = std::stoi(r[0].substr(8, 2));
    row.category = r[5];
    // The seventh field is optional. Without it, or with another word in it, the row keeps kYear.
    if (r.size() > 6) row.seen = r[6] == "new" ? kNever : r[6] == "recent" ? kRecent : kYear;
    out.push_back(std::move(row));
  }
  return out;
}

// The plain baseline: multinomial naive Bayes over the raw words, no cleaning, no knowledge.
class WordBayes {
 public:
  void learn(const TxText& tx, const std::string& cat) {
    ++docs_[cat];
    ++total_;
    for (const auto& w : words(tx)) {
      ++counts_[cat][w];
      ++words_in_[cat];
      vocab_.insert(w);
    }
  }
  std::string guess(const TxText& tx) const {
    // Stays empty when nothing has been learned, as the loop then has no category to try.
    std::string best;
    double best_score = -1e300;
    const auto ws = words(tx);
    const double v = static_cast<double>(vocab_.size());
    for (const auto& [cat, n] : docs_) {
      // The category's share of what was learned: 30 of 120 transactions give log(0.25).
      // Logarithms are added rather than shares multiplied, so long texts don't underflow to zero.
      double s = std::log(n / total_);
      const auto& c = counts_.at(cat);
      const double in = words_in_.at(cat);
      for (const auto& w : ws) {
        const auto it = c.find(w);
        // One is added to each count, so a word new to the category lowers its score instead of
        // ruling it out with log(0). With 50 words in the category and 150 in the vocabulary, a
        // word met 3 times gives 4 / 200 and an unknown one 1 / 200.
        s += std::log(((it == c.end() ? 0 : it->second) + 1.0) / (in + v));
      }
      // A tie keeps the earlier category in the map's order, so results don't vary between runs.
      if (s > best_score) {
        best_score = s;
        best = cat;
      }
    }
    return best;
  }

 private:
  // Shared by learn and guess, so both split and capitalise alike. Only white space splits:
  // "Tesco-12 card" gives TESCO-12 and CARD.
  static std::vector<std::string> words(const TxText& tx) {
    std::vector<std::string> out;
    std::istringstream in(tx.payee + " " + tx.description);
    for (std::string w; in >> w;) {
      // The unsigned char matters: toupper is undefined for the negative values that bytes above
      // 127 can have as plain char.
      std::transform(w.begin(), w.end(), w.begin(),
                     [](unsigned char c) { return std::toupper(c); });
      out.push_back(w);
    }
    return out;
  }
  // Transactions learned per category. Kept as double, like total_, so that n / total_ is not a
  // whole-number division.
  std::map<std::string, double> docs_;
  std::map<std::string, std::map<std::string, double>> counts_;
  // Words learned per category, repeats included: the sum of that category's counts_. It must grow
  // with them, since guess divides by it.
  std::map<std::string, double> words_in_;
  std::set<std::string> vocab_;
  double total_ = 0;
};

// Hits out of a total, as a percentage. An empty tally gives 0 rather than dividing by zero.
struct Tally {
  int right = 0, all = 0;
  double share() const { return all ? 100.0 * right / all : 0; }
};

double insert_seconds(const std::vector<Row>& rows, int n) {
  auto path = std::filesystem::temp_directory_path() / "tarvel-ai-score.sqlite";
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  tarvel::Db db(path.string());
  tarvel::migrate(db);
  db.prepare("INSERT INTO budgets (id, name, personal, created_at) VALUES ('b', 'B', 1, 'x')")
      .run();
  db.prepare(
        "INSERT INTO accounts (id, budget_id, name, kind, opening_date, created_at) "
        "VALUES ('a', 'b', 'Current', 'current', '2025-01-01', 'x')")
      .run();
  // The schema, budget and account are in place by now, so only the inserts and their commit are
  // timed.
  const auto start = Clock::now();
  {
    tarvel::Transaction tx(db);
    auto insert = db.prepare(
        "INSERT INTO transactions (id, budget_id, account_id, date, amount, payee, description, "
        "memo, cat_source, source, created_at) "
        "VALUES (?, 'b', 'a', ?, ?, ?, ?, '', '', 'import', '2026-01-01T00:00:00Z')");
    for (int i = 0; i < n; ++i) {
      // Starts again from the first row when n is larger: with 3,000 rows, i = 3000 takes row 0.
      // The ids come from i and stay unique. `rows` must not be empty.
      const Row& r = rows[static_cast<std::size_t>(i) % rows.size()];
      // Lets the one prepared statement run again with new values, so its SQL is parsed once.
      insert.reset();
      insert.bind(1, "t" + std::to_string(i)).bind(2, r.date).bind(3, r.tx.amount);
      insert.bind(4, r.tx.payee).bind(5, r.tx.description);
      insert.run();
    }
    tx.commit();
  }
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : TARVEL_AI_DATA;
  std::vector<CategoryInfo> cats;
  std::map<std::string, std::string> names;
  for (const auto& r : read_csv(dir + "/categories.csv")) {
    cats.push_back({r[0], r[1], r[2], r[3] == "1"});
    names[r[0]] = r[1];
  }
  const auto train = read_rows(dir + "/train.csv");
  const auto test = read_rows(dir + "/test.csv");

  constexpr int kBands = 6;
  // Seven edges make six bands, each including its lower edge: 0.8 belongs to 0.80-0.90.
  const double edges[kBands + 1] = {0, 0.5, 0.7, 0.8, 0.9, 0.95, 1.0001};
  // Climbs while the confidence reaches the next edge: 0.85 passes 0.5, 0.7 and 0.8 and stops at
  // band 3. The last band takes whatever is higher.
  const auto band_of = [&](double c) {
    int b = 0;
    while (b < kBands - 1 && c >= edges[b + 1]) ++b;
    return static_cast<std::size_t>(b);
  };
  // `conf` holds sums, divided by the counts here. The confidences are well calibrated where both
  // percentages agree: 40 guesses summing to 34 show 85.0%, and about 34 of them should be right.
  const auto print_bands = [&](const char* title, const std::vector<Tally>& t,
                               const std::vector<double>& conf) {
    std::printf("\n%s\n%-12s %6s %10s %10s\n", title, "confidence", "count", "mean conf", "right");
    for (std::size_t b = 0; b < kBands; ++b) {
      std::printf("%4.2f-%-7.2f %6d %9.1f%% %9.1f%%\n", edges[b], std::min(edges[b + 1], 1.0),
                  t[b].all, t[b].all ? 100.0 * conf[b] / t[b].all : 0, t[b].share());
    }
  };

  // The year, each transaction guessed before it is learned, as a new budget meets them.
  Categoriser model(cats);
  WordBayes plain;
  std::vector<Tally> year_bands(kBands);
  std::vector<double> year_conf(kBands, 0);
  for (const auto& r : train) {
    const auto g = model.guess(r.tx);
    // An empty category means the model made no guess. Such rows stay out of the bands, which
    // judge only stated confidences.
    if (!g.category_id.empty()) {
      const auto b = band_of(g.confidence);
      year_bands[b].all++;
      year_bands[b].right += g.category_id == r.category;
      year_conf[b] += g.confidence;
    }
    model.learn(r.tx, r.category);
    plain.learn(r.tx, r.category);
  }

  // `right` and `plain_right` count all test rows of a kind, `alone` only those guessed at or
  // above the threshold.
  std::array<Tally, kSeenKinds> right{}, plain_right{}, alone{};
  Tally empty;
  std::vector<Tally> bands(kBands);
  std::vector<double> mean_conf(kBands, 0);
  for (const auto& r : test) {
    const auto g = model.guess(r.tx);
    // No guess counts as wrong for a labelled row, so accuracy is over all rows, not just the
    // answered ones.
    const bool ok = g.category_id == r.category;
    right[r.seen].all++;
    right[r.seen].right += ok;
    plain_right[r.seen].all++;
    plain_right[r.seen].right += plain.guess(r.tx) == r.category;
    if (!g.category_id.empty() && g.confidence >= kDefaultThreshold) {
      alone[r.seen].all++;
      alone[r.seen].right += ok;
    }
    if (g.category_id.empty()) {
      ++empty.all;
    } else {
      const auto b = band_of(g.confidence);
      bands[b].all++;
      bands[b].right += ok;
      mean_conf[b] += g.confidence;
    }
    if (!ok && std::getenv("AI_SCORE_MISSES")) {
      std::printf("  miss %-6s %-28s | %-50s %8lld want %-12s got %-12s %.2f %s\n",
                  kSeenNames[r.seen], r.tx.payee.c_str(), r.tx.description.c_str(),
                  static_cast<long long>(r.tx.amount), r.category.c_str(), g.category_id.c_str(),
                  g.confidence, g.reason.c_str());
    }
    // Only after both models have been marked on this row. Learning sooner would show them the
    // answer; learning now lets later rows of the same payee profit.
    model.learn(r.tx, r.category);
    plain.learn(r.tx, r.category);
  }

  std::printf("Learned %zu transactions, tested %zu (%d seen payees, %d recent, %d never seen)\n",
              train.size(), test.size(), right[kYear].all, right[kRecent].all, right[kNever].all);
  std::printf("%-34s %10s %10s %10s\n", "", kSeenNames[0], kSeenNames[1], kSeenNames[2]);
  const auto line = [](const char* title, const std::array<Tally, kSeenKinds>& t) {
    std::printf("%-34s %9.1f%% %9.1f%% %9.1f%%\n", title, t[0].share(), t[1].share(), t[2].share());
  };
  line("accuracy: categoriser", right);
  line("accuracy: plain word Bayes", plain_right);
  std::array<Tally, kSeenKinds> share{};
  // Borrows Tally for a share: 60 rows applied alone out of 80 show as 75.0%. The line after it
  // divides the right ones by those 60.
  for (std::size_t k = 0; k < share.size(); ++k) share[k] = {alone[k].all, right[k].all};
  char title[64];
  std::snprintf(title, sizeof title, "applied alone at %.2f: share", kDefaultThreshold);
  line(title, share);
  std::snprintf(title, sizeof title, "applied alone at %.2f: right", kDefaultThreshold);
  line(title, alone);
  std::printf("no guess: %d\n", empty.all);
  print_bands("calibration on the test months", bands, mean_conf);
  print_bands("calibration while learning the year (each guessed before it was learned)",
              year_bands, year_conf);

  // Speed: a model learned on 20,000 transactions (the year again and again, as more years
  // would give) answers 10,000 guesses; the baseline is 10,000 plain inserts of the same rows.
  constexpr int kLearn = 20000, kGuess = 10000;
  // A model of its own, taught only the year's rows, so the test rows it is timed on are not in
  // it.
  Categoriser big(cats);
  for (int i = 0; i < kLearn; ++i) {
    const Row& r = train[static_cast<std::size_t>(i) % train.size()];
    big.learn(r.tx, r.category);
  }
  // Walks the test rows in the same wrapping order as the guesses below, so both times are for the
  // same 10,000 rows.
  const double inserts = insert_seconds(test, kGuess);
  const auto start = Clock::now();
  // Printed at the end, so the guesses have a use and can't be optimised away.
  std::size_t answered = 0;
  for (int i = 0; i < kGuess; ++i) {
    answered += !big.guess(test[static_cast<std::size_t>(i) % test.size()].tx).category_id.empty();
  }
  const double guesses = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("\nspeed: %d guesses %.1f ms, %d plain inserts %.1f ms, ratio %.2f (%zu answered)\n",
              kGuess, guesses * 1000, kGuess, inserts * 1000, guesses / inserts, answered);
  return 0;
}
