#include "import/duplicates.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "base/dates.h"

namespace tarvel::import {

namespace {

long day_number(const std::string& text) {
  auto d = parse_date(text);
  if (!d) return 0;
  return std::chrono::sys_days(
             std::chrono::year_month_day(std::chrono::year(d->year),
                                         std::chrono::month(static_cast<unsigned>(d->month)),
                                         std::chrono::day(static_cast<unsigned>(d->day))))
      .time_since_epoch()
      .count();
}

std::vector<std::string> words(const std::string& key) {
  std::vector<std::string> out;
  std::istringstream in(key);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A text key with its words worked out once, for comparing it with many others.
struct KeyWords {
  std::string key;
  std::string first;
  std::vector<std::string> distinct;  // sorted
};

KeyWords key_words(std::string key) {
  KeyWords k;
  auto all = words(key);
  if (!all.empty()) k.first = all.front();
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  k.distinct = std::move(all);
  k.key = std::move(key);
  return k;
}

// similar_text on keys whose words are already known.
bool similar_keys(const KeyWords& a, const KeyWords& b) {
  if (a.key.empty() || b.key.empty()) return a.key == b.key;
  if (a.key.find(b.key) != std::string::npos || b.key.find(a.key) != std::string::npos) return true;
  std::size_t shared = 0;
  auto i = a.distinct.begin(), j = b.distinct.begin();
  while (i != a.distinct.end() && j != b.distinct.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++shared, ++i, ++j;
    }
  }
  std::size_t all = a.distinct.size() + b.distinct.size() - shared;
  return (all > 0 && shared * 2 >= all) || (a.first.size() >= 4 && a.first == b.first);
}

// How many unlike candidates one row is compared with at most: a statement of thousands of rows
// with one amount on the same few days must not compare every row with every other.
constexpr std::size_t kMostComparisons = 200;

}  // namespace

std::string text_key(const std::string& payee, const std::string& description) {
  std::string out;
  bool space = true;
  for (char ch : payee + " " + description) {
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c >= 0x80) {
      out += static_cast<char>(std::tolower(c));
      space = false;
    } else if (!space) {
      out += ' ';
      space = true;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool similar_text(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return a == b;
  if (a.find(b) != std::string::npos || b.find(a) != std::string::npos) return true;
  auto wa = words(a), wb = words(b);
  std::set<std::string> sa(wa.begin(), wa.end()), sb(wb.begin(), wb.end());
  std::size_t shared = 0;
  for (const auto& w : sa) shared += sb.count(w);
  std::size_t all = sa.size() + sb.size() - shared;
  // Half the words in common, or the same first word of some length (the merchant's name).
  return (all > 0 && shared * 2 >= all) || (wa[0].size() >= 4 && wa[0] == wb[0]);
}

DuplicateResult find_duplicates(const std::vector<StatementRow>& rows,
                                const std::vector<KnownTransaction>& known) {
  DuplicateResult out;
  std::vector<bool> used(known.size(), false), skip(rows.size(), false);
  // 1. The bank's own ids.
  std::map<std::string, std::size_t> by_bank_id;
  for (std::size_t k = 0; k < known.size(); ++k) {
    if (!known[k].bank_id.empty()) by_bank_id.emplace(known[k].bank_id, k);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].bank_id.empty()) continue;
    auto it = by_bank_id.find(rows[i].bank_id);
    if (it != by_bank_id.end() && !used[it->second]) {
      used[it->second] = true;
      skip[i] = true;
      ++out.duplicates;
      out.matched.push_back(known[it->second].id);
    }
  }
  // 2. Same date, amount and text, copy for copy.
  using Key = std::tuple<std::string, std::int64_t, std::string>;
  std::map<Key, std::vector<std::size_t>> pool;
  for (std::size_t k = 0; k < known.size(); ++k) {
    if (used[k]) continue;
    pool[{known[k].date, known[k].amount, text_key(known[k].payee, known[k].description)}]
        .push_back(k);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (skip[i]) continue;
    // A row with the bank's id whose id is new is new, even when it reads like another.
    if (!rows[i].bank_id.empty() && !by_bank_id.empty()) continue;
    auto it =
        pool.find({rows[i].date, rows[i].amount, text_key(rows[i].payee, rows[i].description)});
    if (it == pool.end() || it->second.empty()) continue;
    used[it->second.back()] = true;
    out.matched.push_back(known[it->second.back()].id);
    it->second.pop_back();
    skip[i] = true;
    ++out.duplicates;
  }
  // 3. Near misses among what is left, looked up by amount and day, each text's words worked
  // out once. The earliest fitting transaction (in the order given) is the one taken.
  std::map<std::pair<std::int64_t, long>, std::vector<std::size_t>> by_amount_day;
  std::vector<KeyWords> known_keys(known.size());
  for (std::size_t k = 0; k < known.size(); ++k) {
    if (used[k]) continue;
    by_amount_day[{known[k].amount, day_number(known[k].date)}].push_back(k);
    known_keys[k] = key_words(text_key(known[k].payee, known[k].description));
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (skip[i]) continue;
    out.add.push_back(i);
    const long day = day_number(rows[i].date);
    std::optional<KeyWords> key;
    std::size_t best = known.size(), compared = 0;
    for (long d = day - kNearMissDays; d <= day + kNearMissDays; ++d) {
      auto bucket = by_amount_day.find({rows[i].amount, d});
      if (bucket == by_amount_day.end()) continue;
      for (std::size_t k : bucket->second) {
        if (k >= best) break;
        if (used[k]) continue;
        // Two different ids from the bank are two different transactions.
        if (!rows[i].bank_id.empty() && !known[k].bank_id.empty()) continue;
        if (compared++ >= kMostComparisons) break;
        if (!key) key = key_words(text_key(rows[i].payee, rows[i].description));
        ++out.texts_compared;
        if (!similar_keys(*key, known_keys[k])) continue;
        best = k;
        break;
      }
    }
    if (best == known.size()) continue;
    used[best] = true;
    out.possible.emplace_back(i, known[best].id);
  }
  return out;
}

}  // namespace tarvel::import
