#include "ai/model/categoriser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "ai/model/calibration.h"
#include "ai/model/clean.h"
#include "ai/model/knowledge.h"

namespace tarvel::ai {

namespace {

constexpr int kBands = 8;
constexpr int kDayBands = 4;

// Size of an amount on a rough log scale: under £5, £10, £20, £50, £100, £250, £1,000, above.
int amount_band(std::int64_t pence) {
  static constexpr std::array<std::int64_t, kBands - 1> limits = {500,   1000,  2000,  5000,
                                                                  10000, 25000, 100000};
  const std::int64_t a = pence < 0 ? -pence : pence;
  int band = 0;
  while (band < kBands - 1 && a >= limits[static_cast<std::size_t>(band)]) ++band;
  return band;
}

// The week of the month; -1 when the day is unknown.
int day_band(int day) {
  return day >= 1 && day <= 31 ? std::min((day - 1) / 7, kDayBands - 1) : -1;
}

// One category's record under one merchant key: how often, and at what sizes, signs and weeks.
struct KeyCat {
  int cat = 0;
  double n = 0;
  std::array<double, kBands> band{};
  std::array<double, 2> sign{};
  std::array<double, kDayBands> day{};
};

struct KeyStats {
  double n = 0;
  std::vector<KeyCat> cats;
};

struct Count {
  int cat = 0;
  double n = 0;
};

struct TokenStats {
  double n = 0;
  std::vector<Count> cats;
};

// Where a guess came from; each kind keeps its own track record for calibration.
enum Source : int { kPayee, kWords, kKnowledge, kAgree, kConflict, kAmount, kSources };

// What the calibration assumes before any choice has been seen, as a share of the raw score.
constexpr std::array<double, kSources> kPriorTrust = {1.0, 0.8, 0.9, 1.0, 0.6, 0.5};

struct Scored {
  int cat = -1;
  double raw = 0;
  std::string reason;
};

struct Decision {
  Source source = kAmount;
  Scored pick;
};

std::string times(double n) {
  const auto k = static_cast<long long>(std::llround(n));
  if (k == 1) return "once";
  if (k == 2) return "twice";
  return std::to_string(k) + " times";
}

void bump(std::vector<Count>& counts, int cat, double by) {
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    if (it->cat == cat) {
      it->n += by;
      if (it->n <= 1e-9) counts.erase(it);
      return;
    }
  }
  if (by > 0) counts.push_back({cat, by});
}

}  // namespace

struct Categoriser::Model {
  std::vector<CategoryInfo> categories;
  std::vector<knowledge::KindMatch> kinds;
  // Category ids seen in learning get a fixed index; `live` maps an index to the current
  // category (-1 when the category is gone, so its history no longer answers).
  std::unordered_map<std::string, int> cat_index;
  std::vector<int> live;

  std::unordered_map<std::string, KeyStats> keys;
  std::unordered_map<std::string, TokenStats> tokens;
  std::vector<double> cat_n;       // choices per category
  std::vector<double> cat_tokens;  // words counted per category
  double total = 0;

  std::array<Calibration, kSources> calibration{};

  Model() {
    for (std::size_t s = 0; s < calibration.size(); ++s) calibration[s].set_prior(kPriorTrust[s]);
  }

  int index_of(const std::string& id) {
    const auto [it, added] = cat_index.emplace(id, static_cast<int>(live.size()));
    if (added) {
      live.push_back(current_of(id));
      cat_n.push_back(0);
      cat_tokens.push_back(0);
    }
    return it->second;
  }

  int current_of(const std::string& id) const {
    for (std::size_t i = 0; i < categories.size(); ++i) {
      if (categories[i].id == id) return static_cast<int>(i);
    }
    return -1;
  }

  const std::string& name_of(int cat) const {
    return categories[static_cast<std::size_t>(live[static_cast<std::size_t>(cat)])].name;
  }

  bool alive(int cat) const { return live[static_cast<std::size_t>(cat)] >= 0; }

  struct Features {
    std::string key;
    std::vector<std::string> words;  // payee and description words, each once
    std::vector<std::string> payee_words;
    int band = 0, sign = 0, day = -1;
  };

  static Features features(const TxText& tx) {
    Features f;
    f.payee_words = clean_tokens(tx.payee);
    f.key = merchant_key(tx.payee, tx.description);
    f.words = f.payee_words;
    for (auto& w : clean_tokens(tx.description)) {
      if (std::find(f.words.begin(), f.words.end(), w) == f.words.end()) f.words.push_back(w);
    }
    f.band = amount_band(tx.amount);
    f.sign = tx.amount > 0 ? 1 : 0;
    f.day = day_band(tx.day);
    return f;
  }

  // The pseudo-words that carry the amount, so the word model sees money in and out apart.
  static std::array<std::string, 2> amount_words(const Features& f) {
    return {f.sign ? "~IN" : "~OUT", (f.sign ? "~IN" : "~OUT") + std::to_string(f.band)};
  }

  void count(const Features& f, int cat, double by) {
    total += by;
    cat_n[static_cast<std::size_t>(cat)] += by;
    if (!f.key.empty()) {
      KeyStats& ks = keys[f.key];
      auto it = std::find_if(ks.cats.begin(), ks.cats.end(),
                             [&](const KeyCat& k) { return k.cat == cat; });
      if (it == ks.cats.end() && by > 0) {
        it = ks.cats.insert(ks.cats.end(), KeyCat{cat, 0, {}, {}, {}});
      }
      if (it != ks.cats.end()) {
        ks.n += by;
        it->n += by;
        it->band[static_cast<std::size_t>(f.band)] += by;
        it->sign[static_cast<std::size_t>(f.sign)] += by;
        if (f.day >= 0) it->day[static_cast<std::size_t>(f.day)] += by;
        if (it->n <= 1e-9) ks.cats.erase(it);
      }
      if (ks.n <= 1e-9) keys.erase(f.key);
    }
    auto add_token = [&](const std::string& w) {
      TokenStats& ts = tokens[w];
      const bool has =
          std::any_of(ts.cats.begin(), ts.cats.end(), [&](const Count& c) { return c.cat == cat; });
      if (by < 0 && !has) {
        if (ts.n <= 1e-9) tokens.erase(w);
        return;
      }
      ts.n += by;
      bump(ts.cats, cat, by);
      cat_tokens[static_cast<std::size_t>(cat)] += by;
      if (ts.n <= 1e-9) tokens.erase(w);
    };
    for (const auto& w : f.words) add_token(w);
    for (const auto& w : amount_words(f)) add_token(w);
  }

  // The payee's own history: the categories chosen for this merchant before, weighed by how
  // well this amount, sign and week fit each of them.
  Scored by_payee(const Features& f) const {
    Scored out;
    const auto it = keys.find(f.key);
    if (f.key.empty() || it == keys.end()) return out;
    const KeyStats& ks = it->second;
    std::vector<std::pair<int, double>> scores;
    double best = -1e300;
    for (const auto& kc : ks.cats) {
      if (!alive(kc.cat)) continue;
      double s = std::log(kc.n + 0.1);
      s += std::log((kc.band[static_cast<std::size_t>(f.band)] + 0.2) / (kc.n + 0.2 * kBands));
      s += std::log((kc.sign[static_cast<std::size_t>(f.sign)] + 0.2) / (kc.n + 0.4));
      if (f.day >= 0) {
        s += 0.5 *
             std::log((kc.day[static_cast<std::size_t>(f.day)] + 0.5) / (kc.n + 0.5 * kDayBands));
      }
      scores.emplace_back(kc.cat, s);
      best = std::max(best, s);
    }
    if (scores.empty()) return out;
    double sum = 0;
    for (const auto& [cat, s] : scores) sum += std::exp(s - best);
    const auto top =
        *std::max_element(scores.begin(), scores.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; });
    const KeyCat& chosen = *std::find_if(ks.cats.begin(), ks.cats.end(),
                                         [&](const KeyCat& k) { return k.cat == top.first; });
    out.cat = top.first;
    // A payee seen once is less certain than one seen many times, even when unanimous.
    out.raw = (1.0 / sum) * (ks.n / (ks.n + 0.5));
    out.reason = "Seen " + times(chosen.n) + " as " + name_of(top.first);
    return out;
  }

  // Naive Bayes over the words the budget has seen before, with the amount's sign and size.
  Scored by_words(const Features& f, bool& had_words) const {
    Scored out;
    had_words = false;
    if (total <= 0) return out;
    std::vector<const TokenStats*> known;
    std::vector<const std::string*> known_names;
    for (const auto& w : f.words) {
      if (w.size() < 2) continue;  // an initial says little about what was bought
      const auto it = tokens.find(w);
      if (it != tokens.end()) {
        known.push_back(&it->second);
        known_names.push_back(&w);
      }
    }
    had_words = !known.empty();
    const auto amount = amount_words(f);
    for (const auto& w : amount) {
      const auto it = tokens.find(w);
      if (it != tokens.end()) known.push_back(&it->second);
    }
    const std::size_t n_cats = live.size();
    const double vocab = static_cast<double>(tokens.size()) + 1;
    constexpr double kAlpha = 0.1;
    std::vector<double> score(n_cats, 0);
    std::vector<double> hits(n_cats, 0);
    for (std::size_t c = 0; c < n_cats; ++c) {
      score[c] = std::log((cat_n[c] + 1) / (total + static_cast<double>(n_cats)));
      for (std::size_t k = 0; k < known.size(); ++k) {
        score[c] -= std::log(cat_tokens[c] + kAlpha * vocab);
        score[c] += std::log(kAlpha);  // replaced below where the word was seen in c
      }
    }
    for (const TokenStats* ts : known) {
      for (const auto& cnt : ts->cats) {
        const auto c = static_cast<std::size_t>(cnt.cat);
        score[c] += std::log((cnt.n + kAlpha) / kAlpha);
        hits[c] += 1;
      }
    }
    double best = -1e300;
    int top = -1;
    for (std::size_t c = 0; c < n_cats; ++c) {
      if (!alive(static_cast<int>(c)) || cat_n[c] <= 0) continue;
      if (score[c] > best) {
        best = score[c];
        top = static_cast<int>(c);
      }
    }
    if (top < 0) return out;
    double sum = 0;
    for (std::size_t c = 0; c < n_cats; ++c) {
      if (alive(static_cast<int>(c)) && cat_n[c] > 0) sum += std::exp(score[c] - best);
    }
    out.cat = top;
    out.raw = 1.0 / sum;
    // The word that points most plainly at the chosen category names the reason.
    const std::string* telling = nullptr;
    double telling_n = 0, telling_share = 0;
    for (std::size_t k = 0; k < known_names.size(); ++k) {
      for (const auto& cnt : known[k]->cats) {
        if (cnt.cat != top) continue;
        const double share = cnt.n / known[k]->n;
        if (share > telling_share || (share == telling_share && cnt.n > telling_n)) {
          telling = known_names[k];
          telling_share = share;
          telling_n = cnt.n;
        }
      }
    }
    if (telling != nullptr) {
      out.reason = "\u201c" + *telling + "\u201d has gone to " + name_of(top) + " " +
                   times(telling_n) + " before";
    } else {
      out.reason = std::string(f.sign ? "Money in" : "Spending") +
                   " of this size most often goes to " + name_of(top);
    }
    return out;
  }

  Scored by_knowledge(const Features& f, std::int64_t amount) const {
    // The payee's words first, then the description's too: "NHS TRUST" paying "PAYROLL" is a
    // salary, though the payee alone reads as health.
    Scored a = knowledge_from(f.payee_words, amount);
    if (f.words.size() == f.payee_words.size()) return a;
    Scored b = knowledge_from(f.words, amount);
    return b.cat != -1 && b.raw > a.raw ? b : a;
  }

  Scored knowledge_from(const std::vector<std::string>& words, std::int64_t amount) const {
    Scored out;
    const auto hit = knowledge::lookup(words);
    if (!hit) return out;
    const auto& match = kinds[static_cast<std::size_t>(hit->kind)];
    if (match.category < 0) return out;
    const bool income_kind = categories[static_cast<std::size_t>(match.category)].income;
    double raw = hit->strength * match.quality;
    if (income_kind && amount < 0) return out;   // nobody pays out a salary
    if (!income_kind && amount > 0) raw *= 0.5;  // a refund, perhaps
    const auto idx = cat_index.find(categories[static_cast<std::size_t>(match.category)].id);
    out.cat = idx == cat_index.end() ? -2 - match.category : idx->second;
    out.raw = raw;
    out.reason = "Looks like " + std::string(knowledge::kind_name(hit->kind)) + " (\u201c" +
                 std::string(hit->pattern) + "\u201d)";
    return out;
  }

  // The category id of a scored pick: learned categories by index, knowledge-only ones
  // (never learned yet) encoded as -2 - their position in the list.
  std::string id_of(int cat) const {
    if (cat <= -2) return categories[static_cast<std::size_t>(-2 - cat)].id;
    return categories[static_cast<std::size_t>(live[static_cast<std::size_t>(cat)])].id;
  }

  Decision decide(const Features& f, std::int64_t amount) const {
    Decision d;
    Scored payee = by_payee(f);
    if (payee.cat >= 0) return {kPayee, std::move(payee)};
    bool had_words = false;
    Scored words = by_words(f, had_words);
    Scored known = by_knowledge(f, amount);
    const bool w = words.cat != -1 && had_words;
    const bool k = known.cat != -1;
    if (w && k) {
      if (id_of(words.cat) == id_of(known.cat)) {
        known.raw = std::max(words.raw, known.raw);
        return {kAgree, std::move(known)};
      }
      const double cw = calibration[kWords].map(words.raw);
      const double ck = calibration[kKnowledge].map(known.raw);
      Scored pick = cw >= ck ? std::move(words) : std::move(known);
      pick.raw = std::max(cw, ck);
      return {kConflict, std::move(pick)};
    }
    if (w) return {kWords, std::move(words)};
    if (k) return {kKnowledge, std::move(known)};
    if (words.cat != -1) return {kAmount, std::move(words)};
    return d;
  }
};

Categoriser::Categoriser(std::vector<CategoryInfo> categories) : m_(std::make_unique<Model>()) {
  set_categories(std::move(categories));
}
Categoriser::~Categoriser() = default;
Categoriser::Categoriser(Categoriser&&) noexcept = default;
Categoriser& Categoriser::operator=(Categoriser&&) noexcept = default;

void Categoriser::set_categories(std::vector<CategoryInfo> categories) {
  m_->categories = std::move(categories);
  m_->kinds = knowledge::match_categories(m_->categories);
  for (const auto& [id, idx] : m_->cat_index) {
    m_->live[static_cast<std::size_t>(idx)] = m_->current_of(id);
  }
}

void Categoriser::learn(const TxText& tx, const std::string& category_id) {
  if (category_id.empty()) return;
  const auto f = Model::features(tx);
  // Score the example before learning it: the outcome is the model's honest track record,
  // which the calibration turns into confidences.
  const Decision d = m_->decide(f, tx.amount);
  if (d.pick.cat != -1) {
    m_->calibration[d.source].add(d.pick.raw, m_->id_of(d.pick.cat) == category_id);
  }
  m_->count(f, m_->index_of(category_id), 1);
}

void Categoriser::unlearn(const TxText& tx, const std::string& category_id) {
  const auto it = m_->cat_index.find(category_id);
  if (it == m_->cat_index.end()) return;
  const auto f = Model::features(tx);
  // Only what was learned can be taken back: no count goes below zero.
  const int cat = it->second;
  if (m_->cat_n[static_cast<std::size_t>(cat)] < 1) return;
  m_->count(f, cat, -1);
}

Guess Categoriser::guess(const TxText& tx) const {
  const auto f = Model::features(tx);
  const Decision d = m_->decide(f, tx.amount);
  Guess g;
  if (d.pick.cat == -1) return g;
  g.category_id = m_->id_of(d.pick.cat);
  g.confidence = m_->calibration[d.source].map(d.pick.raw);
  g.reason = d.pick.reason;
  return g;
}

}  // namespace tarvel::ai
