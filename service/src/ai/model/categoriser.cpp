#include "ai/model/categoriser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "ai/model/calibration.h"
#include "ai/model/features.h"
#include "ai/model/knowledge.h"
#include "ai/model/payee_fit.h"

namespace tarvel::ai {

namespace {

struct KeyCat {
  int cat = 0;
  double n = 0;
  std::array<double, kBands> band{};
  std::array<double, 2> sign{};
  std::array<double, kDayBands> day{};
  AmountStats amounts;
  std::unordered_map<std::string, double> words;  // the words the payee was written with
};

struct Count {
  int cat = 0;
  double n = 0;
};

// One of the first transactions of a payee, kept to score it again with the payee held out.
struct Example {
  Features f;
  std::int64_t amount = 0;
  int cat = 0;
};
constexpr std::size_t kHeldOutExamples = 3;

struct KeyStats {
  double n = 0;
  std::vector<KeyCat> cats;
  // How often each word and each category came with the payee: the word model counts a
  // payee once for each word and category it has had, however often it was paid.
  std::unordered_map<std::string, std::vector<Count>> tokens;
  std::vector<Count> cat_n;
  std::vector<Example> examples;
};

struct TokenStats {
  double n = 0;
  std::vector<Count> cats;
};

// Where a guess came from; each kind keeps its own track record for calibration. A payee's
// history that fits the transaction less well (kPayeeOdd) is tracked apart from plain repeats.
enum Source : int { kPayee, kPayeeOdd, kWords, kKnowledge, kAgree, kConflict, kAmount, kSources };

bool from_history(Source s) { return s == kPayee || s == kPayeeOdd; }

// What the calibration assumes before any choice has been seen, as a share of the raw score.
constexpr std::array<double, kSources> kPriorTrust = {1.0, 0.8, 0.6, 0.8, 0.85, 0.5, 0.4};

struct Scored {
  int cat = -1;
  double raw = 0;
  double ceiling = 1;  // the highest confidence this pick may reach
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
  // The word model for payees never seen, counted in payees rather than transactions, so that
  // one payee paid every week does not make its words look like proof.
  std::unordered_map<std::string, TokenStats> tokens;
  std::vector<double> cat_n;       // payees per category
  std::vector<double> cat_tokens;  // words counted per category
  double total = 0;
  std::vector<double> choices;  // transactions learned per category
  double learned = 0;

  std::array<Calibration, kSources> calibration{};
  // Choices learned since the calibration of new payees was last worked out again.
  double learned_since_refit = 0;

  Model() {
    for (std::size_t s = 0; s < calibration.size(); ++s) calibration[s].set_prior(kPriorTrust[s]);
  }

  int index_of(const std::string& id) {
    const auto [it, added] = cat_index.emplace(id, static_cast<int>(live.size()));
    if (added) {
      live.push_back(current_of(id));
      choices.push_back(0);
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

  // Adds `by` payees with one word for one category to the word model.
  void add_token(const std::string& w, int cat, double by) {
    TokenStats& ts = tokens[w];
    ts.n += by;
    bump(ts.cats, cat, by);
    cat_tokens[static_cast<std::size_t>(cat)] += by;
    if (ts.n <= 1e-9) tokens.erase(w);
  }

  void add_payee(int cat, double by) {
    total += by;
    cat_n[static_cast<std::size_t>(cat)] += by;
  }

  // Counts `by` for the payee under one key (a word or "" for the category itself); the word
  // model changes only when the payee first has it or no longer has it.
  void count_for_payee(KeyStats& ks, const std::string* word, int cat, double by) {
    auto& mine = word ? ks.tokens[*word] : ks.cat_n;
    double before = 0;
    for (const auto& c : mine) {
      if (c.cat == cat) before = c.n;
    }
    if (by < 0 && before <= 1e-9) return;
    bump(mine, cat, by);
    const double after = before + by;
    const double change = before <= 1e-9 && after > 1e-9   ? 1
                          : before > 1e-9 && after <= 1e-9 ? -1
                                                           : 0;
    if (word && mine.empty()) ks.tokens.erase(*word);
    if (change == 0) return;
    if (word)
      add_token(*word, cat, change);
    else
      add_payee(cat, change);
  }

  void count(const Features& f, std::int64_t amount, int cat, double by) {
    learned += by;
    choices[static_cast<std::size_t>(cat)] += by;
    if (f.key.empty()) return;
    KeyStats& ks = keys[f.key];
    auto it =
        std::find_if(ks.cats.begin(), ks.cats.end(), [&](const KeyCat& k) { return k.cat == cat; });
    if (it == ks.cats.end() && by > 0)
      it = ks.cats.insert(ks.cats.end(), KeyCat{cat, 0, {}, {}, {}, {}, {}});
    if (it != ks.cats.end()) {
      ks.n += by;
      it->n += by;
      it->band[static_cast<std::size_t>(f.band)] += by;
      it->sign[static_cast<std::size_t>(f.sign)] += by;
      if (f.day >= 0) it->day[static_cast<std::size_t>(f.day)] += by;
      it->amounts.add(f.log_amount, by);
      for (const auto& w : f.name_words) {
        if ((it->words[w] += by) <= 1e-9) it->words.erase(w);
      }
      if (it->n <= 1e-9) ks.cats.erase(it);
    }
    count_for_payee(ks, nullptr, cat, by);
    for (const auto& w : f.words) count_for_payee(ks, &w, cat, by);
    for (const auto& w : context_words(f)) count_for_payee(ks, &w, cat, by);
    remember_example(ks, f, amount, cat, by);
    if (ks.n <= 1e-9) keys.erase(f.key);
  }

  static void remember_example(KeyStats& ks, const Features& f, std::int64_t amount, int cat,
                               double by) {
    if (by > 0) {
      if (ks.examples.size() < kHeldOutExamples) ks.examples.push_back({f, amount, cat});
      return;
    }
    const auto it = std::find_if(ks.examples.begin(), ks.examples.end(), [&](const Example& e) {
      return e.cat == cat && e.amount == amount && e.f.words == f.words;
    });
    if (it != ks.examples.end()) ks.examples.erase(it);
  }

  // Takes a payee out of the word model (sign -1) or puts it back (+1).
  void hold_out(const KeyStats& ks, double sign) {
    for (const auto& c : ks.cat_n) add_payee(c.cat, sign);
    for (const auto& [w, counts] : ks.tokens) {
      for (const auto& c : counts) add_token(w, c.cat, sign);
    }
  }

  // How much this transaction is like the payee's history in the chosen category.
  PayeeFit fit_of(const Features& f, const KeyCat& chosen) const {
    PayeeFit fit;
    fit.amount = amount_fit(chosen.amounts, f.log_amount);
    if (chosen.sign[static_cast<std::size_t>(f.sign)] <= 1e-9) fit.sign = kNewSign;
    std::vector<std::string> fresh;
    for (const auto& w : f.name_words) {
      if (!chosen.words.contains(w)) fresh.push_back(w);
    }
    if (!fresh.empty()) {
      fit.wording = points_elsewhere(fresh, f.sign, chosen.cat) ? kOtherWording : kNewWording;
    }
    return fit;
  }

  // Whether words new to a payee say it is something else: general knowledge places them in
  // another category, or the budget has put them almost always in another one.
  bool points_elsewhere(const std::vector<std::string>& fresh, int sign, int cat) const {
    const std::string& id = id_of(cat);
    Scored known = knowledge_from(fresh, sign ? 1 : -1);
    if (known.cat != -1 && id_of(known.cat) != id) return true;
    for (const auto& w : fresh) {
      const auto it = tokens.find(w);
      if (it == tokens.end() || it->second.n < 3) continue;
      for (const auto& c : it->second.cats) {
        if (c.cat != cat && c.n >= 0.8 * it->second.n) return true;
      }
    }
    return false;
  }

  // The payee's own history: the categories chosen for this merchant before, weighed by how
  // well this amount, sign and week fit each of them.
  Decision by_payee(const Features& f) const {
    Decision d;
    const auto it = keys.find(f.key);
    if (f.key.empty() || it == keys.end()) return d;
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
      // The payee's words beyond the key tell its uses apart ("... BOWL" from "... SHOES").
      for (const auto& w : f.name_words) {
        const auto found = kc.words.find(w);
        s += std::log(((found == kc.words.end() ? 0 : found->second) + 0.2) / (kc.n + 0.4));
      }
      scores.emplace_back(kc.cat, s);
      best = std::max(best, s);
    }
    if (scores.empty()) return d;
    double sum = 0;
    for (const auto& [cat, s] : scores) sum += std::exp(s - best);
    const auto top =
        *std::max_element(scores.begin(), scores.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; });
    const KeyCat& chosen = *std::find_if(ks.cats.begin(), ks.cats.end(),
                                         [&](const KeyCat& k) { return k.cat == top.first; });
    const PayeeFit fit = fit_of(f, chosen);
    d.pick.cat = top.first;
    // A payee seen once is less certain than one seen many times, even when unanimous; an
    // amount, sign or wording the history never showed is less certain still.
    d.pick.raw = (1.0 / sum) * (ks.n / (ks.n + 0.5)) * fit.overall();
    d.pick.reason = "Seen " + times(chosen.n) + " as " + name_of(top.first);
    if (fit.overall() < 0.95) {
      d.source = kPayeeOdd;
      d.pick.ceiling = confidence_ceiling(fit.overall());
      if (fit.amount < 0.95)
        d.pick.reason += ", never for an amount like this";
      else if (fit.sign < 1)
        d.pick.reason += f.sign ? ", never as money in" : ", never as money out";
      else if (fit.wording < 1)
        d.pick.reason += ", not written as \u201c" + f.form + "\u201d";
    } else {
      d.source = kPayee;
    }
    return d;
  }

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
    const auto amount = context_words(f);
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
      const auto n = std::llround(telling_n);
      out.reason = "\u201c" + *telling + "\u201d is in the name of " +
                   (n == 1 ? std::string("a payee") : std::to_string(n) + " payees") + " in " +
                   name_of(top);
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
    const std::string kind(knowledge::kind_name(hit->kind));
    const std::string& category = categories[static_cast<std::size_t>(match.category)].name;
    out.reason = "Looks like " + kind + " (\u201c" + std::string(hit->pattern) + "\u201d)";
    // The budget may have no category of that name: say where it went and why, so the reason
    // names what was used rather than a kind the person never sees.
    if (!std::equal(category.begin(), category.end(), kind.begin(), kind.end(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      out.reason += ", and " + category + " is the nearest of your categories";
    }
    return out;
  }

  // The category id of a scored pick: learned categories by index, knowledge-only ones
  // (never learned yet) encoded as -2 - their position in the list.
  std::string id_of(int cat) const {
    if (cat <= -2) return categories[static_cast<std::size_t>(-2 - cat)].id;
    return categories[static_cast<std::size_t>(live[static_cast<std::size_t>(cat)])].id;
  }

  Decision decide(const Features& f, std::int64_t amount,
                  const std::array<Calibration, kSources>& cal, bool with_payee) const {
    Decision d;
    if (with_payee) {
      Decision payee = by_payee(f);
      if (payee.pick.cat >= 0) return payee;
    }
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
      const double cw = cal[kWords].map(words.raw);
      const double ck = cal[kKnowledge].map(known.raw);
      Scored pick = cw >= ck ? std::move(words) : std::move(known);
      pick.raw = std::max(cw, ck);
      return {kConflict, std::move(pick)};
    }
    if (w) return {kWords, std::move(words)};
    if (k) return {kKnowledge, std::move(known)};
    if (words.cat != -1) return {kAmount, std::move(words)};
    return d;
  }

  // The calibration of guesses for payees never seen, worked out again by holding out each
  // payee in turn: its first transactions are scored with everything it taught taken out of
  // the model, as a new payee would be. Payees seen many times in one category would otherwise
  // make the track record of new payees look far better than it is.
  void refit_new_payees() {
    std::array<Calibration, kSources> fresh = calibration;
    for (std::size_t s = 0; s < fresh.size(); ++s) {
      if (!from_history(static_cast<Source>(s))) fresh[s].set_prior(kPriorTrust[s]);
    }
    for (auto& [key, ks] : keys) {
      if (ks.examples.empty()) continue;
      hold_out(ks, -1);
      const double weight = 1.0 / static_cast<double>(ks.examples.size());
      for (const auto& e : ks.examples) {
        if (!alive(e.cat)) continue;
        const Decision d = decide(e.f, e.amount, calibration, false);
        if (d.pick.cat == -1) continue;
        fresh[d.source].add(d.pick.raw, id_of(d.pick.cat) == id_of(e.cat), weight);
      }
      hold_out(ks, +1);
    }
    calibration = fresh;
    learned_since_refit = 0;
  }

  // Refits once the budget has learned a tenth more than at the last refit, so that loading a
  // long history costs a few refits, not one per transaction.
  void maybe_refit() {
    if (learned_since_refit >= std::max(1.0, 0.1 * learned)) refit_new_payees();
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
  m_->refit_new_payees();
}

void Categoriser::learn(const TxText& tx, const std::string& category_id) {
  if (category_id.empty()) return;
  const auto f = features_of(tx);
  // A repeat is scored before it is learned: the outcome is the model's honest track record
  // on payees it knows. New payees get theirs from the refit, with each payee held out.
  const Decision d = m_->decide(f, tx.amount, m_->calibration, true);
  if (d.pick.cat != -1 && from_history(d.source)) {
    m_->calibration[d.source].add(d.pick.raw, m_->id_of(d.pick.cat) == category_id);
  }
  m_->count(f, tx.amount, m_->index_of(category_id), 1);
  m_->learned_since_refit += 1;
  m_->maybe_refit();
}

void Categoriser::unlearn(const TxText& tx, const std::string& category_id) {
  const auto it = m_->cat_index.find(category_id);
  if (it == m_->cat_index.end()) return;
  const auto f = features_of(tx);
  // Only what was learned can be taken back: no count goes below zero.
  const int cat = it->second;
  if (m_->choices[static_cast<std::size_t>(cat)] < 1) return;
  m_->count(f, tx.amount, cat, -1);
  m_->learned_since_refit += 1;
  m_->maybe_refit();
}

Guess Categoriser::guess(const TxText& tx) const {
  const auto f = features_of(tx);
  const Decision d = m_->decide(f, tx.amount, m_->calibration, true);
  Guess g;
  if (d.pick.cat == -1) return g;
  g.category_id = m_->id_of(d.pick.cat);
  // A payee's own history is judged by its plain track record. A new payee's rests on how the
  // budget's other payees would have fared, which says less about a stranger: it is read
  // cautiously.
  const Calibration& cal = m_->calibration[d.source];
  const double sure = from_history(d.source) ? cal.map(d.pick.raw) : cal.map_cautious(d.pick.raw);
  g.confidence = std::min(sure, d.pick.ceiling);
  g.reason = d.pick.reason;
  return g;
}

}  // namespace tarvel::ai
